// Forced removal of the old build's installation folder: every entry gets the
// process's user as its owner and an access list that lets that user delete it,
// read-only bits are cleared, and a folder that stays brings up Retry/Cancel.
// A file with more than one name only loses its name in the tree.
#include <windows.h>
#include <aclapi.h>

#include <cwchar>

#include "../common/bounded_format.h"
#include "../common/handles.h"
#include "app.h"
#include "folder_move.h"
#include "seams.h"
#include "trace.h"

namespace {

const wchar_t kBoxText[] =
    L"Failed to remove installation folder of ORVA Pathmend.\n"
    L"Please ensure it's not shared by another process and try again.";
const wchar_t kBoxCaption[] = L"ORVA Pathmend";
const wchar_t kTakeOwnershipPrivilege[] = L"SeTakeOwnershipPrivilege";

const size_t kEntryChars = 1024;
// The token's user, as GetTokenInformation gives it.
const DWORD kTokenUserBytes = 1024;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A forced removal is given only an absolute folder below a drive's root, such as
// C:\Program Files\ORVA\ORVA Pathmend: never a root, a bare drive, a relative
// path or one that climbs with "..", since any of those names far more than the
// one folder meant.
bool IsFolderBelowDriveRoot(const wchar_t* path) {
    if (!path || std::wcslen(path) < 4) return false;
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    if (!letter || path[1] != L':' || path[2] != L'\\') return false;
    if (std::wcschr(path, L'/')) return false;
    const wchar_t* component = path + 3;
    while (true) {
        const wchar_t* end = std::wcschr(component, L'\\');
        const size_t length = end ? static_cast<size_t>(end - component) : std::wcslen(component);
        if (length == 0) return false;
        if ((length == 1 && component[0] == L'.') ||
            (length == 2 && component[0] == L'.' && component[1] == L'.')) {
            return false;
        }
        if (!end) return true;
        component = end + 1;
    }
}

// The process token's user, read once for a whole removal; false when it cannot be
// told. Access is granted to this user, who has just taken ownership: a file that
// cannot be deleted is never left open to everyone.
bool ReadTokenUser(BYTE (&buffer)[kTokenUserBytes]) {
    orva::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
    DWORD length = 0;
    return ::GetTokenInformation(token.Get(), TokenUser, buffer, kTokenUserBytes, &length) != 0;
}

// The kernel's query of a file's information, looked up in ntdll at run time.
// Its standard information holds the number of names alone; GetFileInformationByHandle
// also asks for the volume's serial number, which can cost more than all the rest
// of a file's removal.
using FileQueryFn = LONG(NTAPI*)(HANDLE file, PVOID ioStatus, PVOID information, ULONG size,
                                 ULONG informationClass);
const ULONG kFileStandardInformation = 5;
struct FileStandardInformation {
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    ULONG numberOfLinks;
    BOOLEAN deletePending;
    BOOLEAN directory;
};
struct IoStatusBlock {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};

FileQueryFn FindFileQuery() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    return reinterpret_cast<FileQueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
}

DWORD NameCountOf(HANDLE file, FileQueryFn query) {
    if (query) {
        FileStandardInformation info = {};
        IoStatusBlock status = {};
        if (query(file, &status, &info, sizeof(info), kFileStandardInformation) < 0) return 0;
        return info.numberOfLinks;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info)) return 0;
    return info.nNumberOfLinks;
}

// How many names the file has, read from the entry itself without following a
// reparse point; 0 when that cannot be told.
DWORD NameCount(const wchar_t* path, FileQueryFn query) {
    const orva::UniqueFile file(::CreateFileW(
        path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return 0;
    return NameCountOf(file.Get(), query);
}

// Owner, access list and attributes belong to the file, not to one of its names:
// a file with another name (a hard link, possibly to something outside the tree)
// keeps all three, and only its name here is removed. A file whose names cannot
// be counted is treated the same way.
void RemoveName(const wchar_t* path) {
    WriteTrace(L"Hard link not changed: %s\n", path);
    if (::DeleteFileW(path)) return;
    const DWORD err = ::GetLastError();
    WriteTrace(L"Remove hard link %s failed, errcode = %d\n", path, err);
}

void ClearReadOnly(const wchar_t* path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
}

// A junction or symbolic link is removed as a link: it is never entered and never
// given a new owner or access list, so nothing outside the tree is touched.
void RemoveLink(const wchar_t* path, DWORD attributes) {
    WriteTrace(L"Link not followed: %s\n", path);
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path)
                                                                 : ::DeleteFileW(path);
    if (!removed) {
        const DWORD err = ::GetLastError();
        WriteTrace(L"Remove link %s failed, errcode = %d\n", path, err);
    }
}

class TreeRemoval {
public:
    TreeRemoval(CRenovexApp& app, PSID user) : app_(app), user_(user), query_(FindFileQuery()) {}

    // Depth first: each subfolder completely, its box included, before the next
    // entry of its parent.
    void RemoveFolder(const wchar_t* folder) {
        wchar_t entryPath[kEntryChars] = {};
        if (!orva::FormatPath(entryPath, L"%s\\*.*", folder)) {
            WriteTrace(L"Folder path too long, not listed: %s\n", folder);
            return;
        }
        WIN32_FIND_DATAW entry = {};
        orva::UniqueFind listing(::FindFirstFileW(entryPath, &entry));
        if (!listing || listing.Get() == nullptr) return;
        do {
            if (!IsDotName(entry.cFileName)) RemoveEntry(folder, entry, entryPath);
        } while (::FindNextFileW(listing.Get(), &entry));
        listing.Reset();
        FreeFolder(folder);
        RemoveWithRetry(folder);
    }

private:
    void RemoveEntry(const wchar_t* folder, const WIN32_FIND_DATAW& entry,
                     wchar_t (&entryPath)[kEntryChars]) {
        // A path that does not fit is never cut into the path of something else.
        if (!orva::FormatPath(entryPath, L"%s\\%s", folder, entry.cFileName)) {
            WriteTrace(L"Path too long, entry skipped: %s\n", entry.cFileName);
            return;
        }
        WriteTrace(L"Full path of file to delete: %s\n", entryPath);
        const DWORD attributes = entry.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            RemoveLink(entryPath, attributes);
            return;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            ClearReadOnly(entryPath, attributes);
            MakeDeletable(entryPath);
            RemoveFolder(entryPath);
            return;
        }
        // The names are counted before anything of the file is changed.
        if (NameCount(entryPath, query_) != 1) {
            RemoveName(entryPath);
            return;
        }
        ClearReadOnly(entryPath, attributes);
        MakeDeletable(entryPath);
        ::DeleteFileW(entryPath);
    }

    void FreeFolder(const wchar_t* folder) {
        const DWORD attributes = ::GetFileAttributesW(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES) ClearReadOnly(folder, attributes);
        MakeDeletable(folder);
    }

    void MakeDeletable(const wchar_t* path) {
        app_.TakeOwnership(path);
        app_.GrantAccess(path, user_, GENERIC_ALL);
    }

    // Only the folder itself is tried again; any answer but Retry is Cancel, so a
    // box that cannot be shown (0) never makes the removal repeat unasked.
    static void RemoveWithRetry(const wchar_t* folder) {
        while (!::RemoveDirectoryW(folder)) {
            const DWORD err = ::GetLastError();
            WriteTrace(L"Remove %s failed, errcode = %d\n", folder, err);
            const int answer = AskUser(kBoxText, kBoxCaption, MB_ICONERROR | MB_RETRYCANCEL);
            if (answer != IDRETRY) return;
        }
    }

    CRenovexApp& app_;
    PSID user_;
    FileQueryFn query_;
};

}  // namespace

void CRenovexApp::ForceRemoveFolder(const wchar_t* folder) {
    if (!IsFolderBelowDriveRoot(folder)) {
        WriteTrace(L"Refused to remove a folder that is not below a drive's root: %s\n",
                   folder ? folder : L"(null)");
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveLink(folder, attributes);
        return;
    }
    alignas(8) BYTE tokenUser[kTokenUserBytes] = {};
    const PSID user =
        ReadTokenUser(tokenUser) ? reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid : nullptr;
    TreeRemoval(*this, user).RemoveFolder(folder);
}

int CRenovexApp::TakeOwnership(const wchar_t* path) {
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    orva::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ | TOKEN_ADJUST_PRIVILEGES,
                            token.Put())) {
        return 0;
    }
    alignas(8) BYTE user[1024] = {};
    DWORD length = 0;
    const bool owned =
        SetPrivilege(token.Get(), kTakeOwnershipPrivilege, 0) &&
        ::GetTokenInformation(token.Get(), TokenUser, user, sizeof(user), &length) &&
        ::SetSecurityDescriptorOwner(&descriptor, reinterpret_cast<TOKEN_USER*>(user)->User.Sid,
                                     FALSE) &&
        ::SetFileSecurityW(path, OWNER_SECURITY_INFORMATION, &descriptor);
    if (owned) return 1;
    SetPrivilege(token.Get(), kTakeOwnershipPrivilege, 1);
    return 0;
}

// The access list is built straight from the SID: an account name looked up and
// then looked up again can fail (a domain account while offline) and grant nothing.
int CRenovexApp::GrantAccess(const wchar_t* path, PSID sid, DWORD mask) {
    if (!path || !sid || !::IsValidSid(sid)) return 0;
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = mask;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return 0;
    const orva::UniqueLocal list(acl);
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    const bool granted = ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
                         ::SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &descriptor);
    return granted ? 1 : 0;
}

int CRenovexApp::SetPrivilege(HANDLE token, const wchar_t* privilege, int disable) {
    TOKEN_PRIVILEGES state = {};
    state.PrivilegeCount = 1;
    if (!disable) {
        if (!privilege || !::LookupPrivilegeValueW(nullptr, privilege, &state.Privileges[0].Luid)) {
            return 0;
        }
        state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    }
    const BOOL adjusted = ::AdjustTokenPrivileges(token, disable ? TRUE : FALSE, &state,
                                                  sizeof(state), nullptr, nullptr);
    // ERROR_NOT_ALL_ASSIGNED comes with a successful call: only no error at all counts.
    const DWORD err = ::GetLastError();
    return adjusted && err == ERROR_SUCCESS ? 1 : 0;
}
