// The package check: a digest of every file of the package, its summary kept in
// Renovex's own key while the package is staged, and the reset of a package
// folder to an access list that only administrators can write through.
#include "package_check.h"

#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "../common/handles.h"
#include "folder_move.h"
#include "package_hash.h"
#include "registry_view.h"
#include "trace.h"

namespace {

// Renovex's own key below HKEY_LOCAL_MACHINE, in the 32-bit view.
const wchar_t kOwnKey[] = L"SOFTWARE\\Orva\\Renovex";
const wchar_t kOwnParent[] = L"SOFTWARE\\Orva";
const wchar_t kOwnName[] = L"Renovex";
const wchar_t kStagedValue[] = L"StagedPackage";

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    return folder + L"\\" + name;
}

// A folder's entries, or false after a trace when it cannot be listed.
bool ListPackageFolder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
    if (ListFolder(folder, entries)) return true;
    const DWORD err = ::GetLastError();
    WriteTrace(L"Package check: cannot list %s, err: 0x%X\n", folder.c_str(), err);
    return false;
}

// The top folder must be a folder of its own: not missing, not a file, not a link.
bool IsPlainFolder(const wchar_t* folder) {
    const DWORD attributes = folder ? ::GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        WriteTrace(L"Package check: no folder at %s\n", folder ? folder : L"(null)");
        return false;
    }
    if (IsLink(attributes)) {
        WriteTrace(L"Package check: link not followed: %s\n", folder);
        return false;
    }
    return true;
}

using NtQueryInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
const ULONG kFileAttributeTagInformation = 35;
struct AttributeTag {
    ULONG attributes;
    ULONG reparseTag;
};

// The attributes of an open file or folder. ntdll's own query is asked first:
// GetFileInformationByHandle also reads the volume's details, which under Wine
// makes it cost about a millisecond a file, several times the rest of the check.
bool OpenedAttributes(HANDLE handle, DWORD& attributes) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const NtQueryInformationFileFn query =
        ntdll ? reinterpret_cast<NtQueryInformationFileFn>(
                    reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")))
              : nullptr;
    if (!query) {
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!::GetFileInformationByHandle(handle, &info)) return false;
        attributes = info.dwFileAttributes;
        return true;
    }
    IO_STATUS_BLOCK io = {};
    AttributeTag tag = {};
    const LONG status = query(handle, &io, &tag, sizeof(tag), kFileAttributeTagInformation);
    if (status < 0) {
        ::SetLastError(static_cast<DWORD>(status));  // the trace shows the NTSTATUS as it is
        return false;
    }
    attributes = tag.attributes;
    return true;
}

// An open file or folder that turned out to be a link after all (it was
// swapped in after the listing): the link itself was opened, never its target.
bool IsOpenedLink(HANDLE handle, const std::wstring& path) {
    DWORD attributes = 0;
    if (!OpenedAttributes(handle, attributes)) {
        const DWORD err = ::GetLastError();
        WriteTrace(L"Package check: cannot read %s, err: 0x%X\n", path.c_str(), err);
        return true;
    }
    if (!IsLink(attributes)) return false;
    WriteTrace(L"Package check: link not followed: %s\n", path.c_str());
    return true;
}

// Walks a package folder and hashes every file in it.
class DigestWalk {
public:
    explicit DigestWalk(package_hash::Sha256Source& source)
        : source_(source), chunk_(package_hash::kChunkBytes) {}

    bool AddFolder(const std::wstring& folder, const std::wstring& relative,
                   std::vector<PackageDigest::File>& files) {
        std::vector<FolderEntry> entries;
        if (!ListPackageFolder(folder, entries)) return false;
        for (const FolderEntry& entry : entries) {
            const std::wstring path = JoinPath(folder, entry.name);
            const std::wstring name =
                relative.empty() ? entry.name : JoinPath(relative, entry.name);
            if (IsLink(entry.attributes)) {
                WriteTrace(L"Package check: link not followed: %s\n", path.c_str());
                return false;
            }
            if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!AddFolder(path, name, files)) return false;
                continue;
            }
            PackageDigest::File file{name, {}};
            if (!HashFile(path, file.sha256)) return false;
            files.push_back(std::move(file));
        }
        return true;
    }

private:
    // Nobody may write to the file while it is read: only readers share it.
    bool HashFile(const std::wstring& path, Sha256& value) {
        orva::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                            nullptr));
        if (!file) {
            const DWORD err = ::GetLastError();
            WriteTrace(L"Package check: cannot read %s, err: 0x%X\n", path.c_str(), err);
            return false;
        }
        if (IsOpenedLink(file.Get(), path)) return false;
        if (!source_.Begin()) return HashFailed(path);
        while (true) {
            DWORD read = 0;
            if (!::ReadFile(file.Get(), chunk_.data(), package_hash::kChunkBytes, &read, nullptr)) {
                const DWORD err = ::GetLastError();
                WriteTrace(L"Package check: cannot read %s, err: 0x%X\n", path.c_str(), err);
                return false;
            }
            if (read == 0) break;
            if (!source_.Add(chunk_.data(), read)) return HashFailed(path);
        }
        return source_.Finish(value) || HashFailed(path);
    }

    static bool HashFailed(const std::wstring& path) {
        WriteTrace(L"Package check: cannot hash %s\n", path.c_str());
        return false;
    }

    package_hash::Sha256Source& source_;
    std::vector<BYTE> chunk_;
};

bool ByName(const PackageDigest::File& a, const PackageDigest::File& b) {
    return a.name < b.name;  // ordinal: UTF-16 code units, no locale, no case folding
}

// ---- Renovex's own key ----------------------------------------------------

// SYSTEM and the Administrators group, full access, and nobody else; nothing
// is inherited from the keys above, whatever they allow.
class AdminOnlyKeySecurity {
public:
    bool Build() {
        DWORD systemSize = sizeof(system_);
        DWORD adminsSize = sizeof(admins_);
        if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &systemSize) ||
            !::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_, &adminsSize)) {
            return false;
        }
        PACL acl = reinterpret_cast<PACL>(acl_);
        return ::InitializeAcl(acl, sizeof(acl_), ACL_REVISION) &&
               ::AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS,
                                       system_) &&
               ::AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS,
                                       admins_) &&
               ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
               ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }

    SECURITY_DESCRIPTOR* Descriptor() { return &descriptor_; }

private:
    alignas(8) BYTE system_[SECURITY_MAX_SID_SIZE] = {};
    alignas(8) BYTE admins_[SECURITY_MAX_SID_SIZE] = {};
    alignas(8) BYTE acl_[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)] = {};
    SECURITY_DESCRIPTOR descriptor_ = {};
};

// Creates the key with that access list, or puts it back on a key that was
// there already, so that what is remembered can only have been written by an
// administrator. The updater's key above it is opened (or made) as it is,
// with the system's default access: the strict list is Renovex's key's alone,
// and the updater's settings key, made anew below it by every run, must not
// inherit it.
LSTATUS CreateOwnKey(orva::UniqueHKey& key) {
    AdminOnlyKeySecurity security;
    if (!security.Build()) return ERROR_INVALID_SECURITY_DESCR;
    orva::UniqueHKey parent;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOwnParent, 0, nullptr,
                                       REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY | kRegView32,
                                       nullptr, parent.Put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security.Descriptor(), FALSE};
    status = ::RegCreateKeyExW(parent.Get(), kOwnName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE | READ_CONTROL | WRITE_DAC | kRegView32, &attributes,
                               key.Put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return ::RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, security.Descriptor());
}

bool IsAllZero(const Sha256& value) {
    return std::all_of(value.begin(), value.end(), [](BYTE b) { return b == 0; });
}

// ---- the admin-only tree ---------------------------------------------------

// Enables the privileges for the time of one job and puts the token's former
// state back afterwards.
class PrivilegeScope {
public:
    PrivilegeScope() {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                token_.Put())) {
            return;
        }
        struct {
            DWORD count;
            LUID_AND_ATTRIBUTES privileges[2];
        } wanted = {2, {}};
        if (!::LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &wanted.privileges[0].Luid) ||
            !::LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &wanted.privileges[1].Luid)) {
            return;
        }
        wanted.privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
        DWORD length = 0;
        adjusted_ = ::AdjustTokenPrivileges(token_.Get(), FALSE,
                                            reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted),
                                            sizeof(previous_),
                                            reinterpret_cast<TOKEN_PRIVILEGES*>(previous_), &length);
    }
    ~PrivilegeScope() {
        if (!adjusted_) return;
        ::AdjustTokenPrivileges(token_.Get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(previous_),
                                0, nullptr, nullptr);
    }
    PrivilegeScope(const PrivilegeScope&) = delete;
    PrivilegeScope& operator=(const PrivilegeScope&) = delete;

private:
    orva::UniqueHandle token_;
    alignas(8) BYTE previous_[sizeof(TOKEN_PRIVILEGES) + 2 * sizeof(LUID_AND_ATTRIBUTES)] = {};
    BOOL adjusted_ = FALSE;
};

// Resets the tree from the top down: a folder is made admin-only before it is
// listed, so that nothing can be added to it behind the walk.
class AdminOnlyWalk {
public:
    bool Prepare() {
        DWORD size = sizeof(admins_);
        return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_, &size) &&
               ::InitializeAcl(&empty_, sizeof(empty_), ACL_REVISION);
    }

    // False when any entry could not be reset; the walk still goes on with the rest.
    bool ResetFolder(const std::wstring& folder) {
        bool all = ResetEntry(folder);
        std::vector<FolderEntry> entries;
        if (!ListPackageFolder(folder, entries)) return false;
        for (const FolderEntry& entry : entries) {
            const std::wstring path = JoinPath(folder, entry.name);
            if (IsLink(entry.attributes)) {
                WriteTrace(L"Package check: link not followed: %s\n", path.c_str());
                all = false;
            } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
                all = ResetFolder(path) && all;
            } else {
                all = ResetEntry(path) && all;
            }
        }
        return all;
    }

private:
    // The entry is opened as itself (never through a link) and changed through
    // that handle: owner the Administrators group, no entries of its own, the
    // parent's inheritable entries in their place.
    bool ResetEntry(const std::wstring& path) {
        orva::UniqueFile entry(::CreateFileW(
            path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!entry) {
            const DWORD err = ::GetLastError();
            WriteTrace(L"Package check: cannot reset %s, err: 0x%X\n", path.c_str(), err);
            return false;
        }
        if (IsOpenedLink(entry.Get(), path)) return false;
        const DWORD err = ::SetSecurityInfo(
            entry.Get(), SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                UNPROTECTED_DACL_SECURITY_INFORMATION,
            admins_, nullptr, &empty_, nullptr);
        if (err == ERROR_SUCCESS) return true;
        WriteTrace(L"Package check: cannot reset %s, err: 0x%X\n", path.c_str(), err);
        return false;
    }

    alignas(8) BYTE admins_[SECURITY_MAX_SID_SIZE] = {};
    ACL empty_ = {};
};

}  // namespace

namespace package_hash {

bool TakePackageDigestWith(const wchar_t* folder, SourceOpener opener, PackageDigest& digest) {
    digest.files.clear();
    if (!IsPlainFolder(folder)) return false;
    std::unique_ptr<Sha256Source> source = opener();
    if (!source) {
        WriteTrace(L"Package check: no SHA-256 at hand\n");
        return false;
    }
    std::vector<PackageDigest::File> files;
    if (!DigestWalk(*source).AddFolder(folder, L"", files)) return false;
    std::sort(files.begin(), files.end(), ByName);
    digest.files = std::move(files);
    return true;
}

}  // namespace package_hash

bool TakePackageDigest(const wchar_t* folder, PackageDigest& digest) {
    return package_hash::TakePackageDigestWith(folder, package_hash::OpenSha256, digest);
}

// Each file as its name's length in characters, its name in UTF-16 and its
// hash, so that no two lists give the same bytes. All zeros when no hash is at
// hand, which RememberStagedPackage refuses to keep and so can never match.
Sha256 PackageDigest::Summary() const {
    Sha256 summary = {};
    std::unique_ptr<package_hash::Sha256Source> source = package_hash::OpenSha256();
    if (!source || !source->Begin()) return summary;
    for (const File& file : files) {
        const DWORD chars = static_cast<DWORD>(file.name.size());
        if (!source->Add(reinterpret_cast<const BYTE*>(&chars), sizeof(chars)) ||
            !source->Add(reinterpret_cast<const BYTE*>(file.name.data()), chars * sizeof(wchar_t)) ||
            !source->Add(file.sha256.data(), static_cast<DWORD>(file.sha256.size()))) {
            return Sha256{};
        }
    }
    if (!source->Finish(summary)) return Sha256{};
    return summary;
}

// Both lists are sorted by name, so one pass finds the first name where they part.
std::wstring DescribeDifference(const PackageDigest& expected, const PackageDigest& actual) {
    const std::vector<PackageDigest::File>& left = expected.files;
    const std::vector<PackageDigest::File>& right = actual.files;
    size_t l = 0;
    size_t r = 0;
    while (l < left.size() && r < right.size()) {
        if (left[l].name < right[r].name) return L"missing: " + left[l].name;
        if (right[r].name < left[l].name) return L"extra: " + right[r].name;
        if (left[l].sha256 != right[r].sha256) return L"changed: " + left[l].name;
        ++l;
        ++r;
    }
    if (l < left.size()) return L"missing: " + left[l].name;
    if (r < right.size()) return L"extra: " + right[r].name;
    return std::wstring();
}

bool RememberStagedPackage(const Sha256& summary) {
    if (IsAllZero(summary)) return false;
    orva::UniqueHKey key;
    LSTATUS status = CreateOwnKey(key);
    if (status == ERROR_SUCCESS) {
        status = ::RegSetValueExW(key.Get(), kStagedValue, 0, REG_BINARY, summary.data(),
                                  static_cast<DWORD>(summary.size()));
    }
    if (status == ERROR_SUCCESS) return true;
    WriteTrace(L"Package check: cannot keep the staged package, err: 0x%X\n",
               static_cast<DWORD>(status));
    return false;
}

bool RecallStagedPackage(Sha256& summary) {
    orva::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOwnKey, 0, KEY_QUERY_VALUE | kRegView32,
                        key.Put()) != ERROR_SUCCESS) {
        return false;
    }
    // One byte more than a summary, so that a longer value cannot pass as one.
    BYTE data[sizeof(Sha256) + 1] = {};
    DWORD size = sizeof(data);
    DWORD type = REG_NONE;
    if (::RegQueryValueExW(key.Get(), kStagedValue, nullptr, &type, data, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size != sizeof(Sha256)) {
        return false;
    }
    Sha256 value = {};
    std::memcpy(value.data(), data, value.size());
    if (IsAllZero(value)) return false;
    summary = value;
    return true;
}

void ForgetStagedPackage() { DeleteMachineKeyTree(kOwnKey); }

bool MakeAdminOnly(const wchar_t* folder) {
    if (!IsPlainFolder(folder)) return false;
    PrivilegeScope privileges;
    AdminOnlyWalk walk;
    if (!walk.Prepare()) {
        const DWORD err = ::GetLastError();
        WriteTrace(L"Package check: cannot prepare the reset, err: 0x%X\n", err);
        return false;
    }
    return walk.ResetFolder(folder);
}

bool IsReparsePoint(const wchar_t* path) {
    const DWORD attributes = path ? ::GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && IsLink(attributes);
}
