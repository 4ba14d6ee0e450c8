/*
 * Helpers for the package check tests: they write files of exact bytes, turn hashes and digests
 * into text, search the collected traces, and set or read the access lists of files and registry
 * keys through the Win32 security calls. Well-known accounts are built into fixed-size buffers by
 * WellKnownSid and turned into SID strings by SidString, so entries compare as plain text.
 * SetProtectedAccess and DenyEveryone replace a path's access list and cut it off from its
 * parent's, and FileAccess and KeyAccess read one back through ReadAccessList.
 */
#include "check/check_fixture.h"

#include <aclapi.h>
#include <sddl.h>

#include "../../common/handles.h"
#include "harness/harness.h"

namespace check {

// Each byte gives two digits, high half first, so 0x3a becomes "3a" and a 32-byte hash gives 64
// characters.
std::string Hex(const Sha256& value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : value) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // Each step multiplies the running state and mixes in the index, so a byte depends on its
    // position; the byte kept is bits 11 to 18 of the state, and the same size always gives the
    // same bytes.
    unsigned state = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        state = state * 16777619u ^ static_cast<unsigned>(i);
        bytes[i] = static_cast<char>(state >> 11);
    }
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    // The parent folders are made first; a path with no backslash is written where it stands.
    const size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos) harness::MakeFolders(path.substr(0, slash));
    // CREATE_ALWAYS replaces any file already there, so the file ends with exactly these bytes,
    // and an empty string leaves it created but empty.
    orva::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file && !bytes.empty()) {
        ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

std::vector<std::string> Names(const PackageDigest& digest) {
    std::vector<std::string> names;
    for (const PackageDigest::File& file : digest.files) names.push_back(harness::Narrow(file.name));
    return names;
}

std::vector<std::string> OwnTraces() { return harness::OwnTraces(); }

// True at the first line that holds the text anywhere in it; an empty list gives false.
bool AnyTraceContains(const std::vector<std::string>& traces, const std::string& text) {
    for (const std::string& line : traces) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

namespace {

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, BYTE (&sid)[SECURITY_MAX_SID_SIZE]) {
    // SECURITY_MAX_SID_SIZE fits any SID, so the whole buffer is offered; no domain is passed, so
    // only accounts that need none can be built.
    DWORD size = SECURITY_MAX_SID_SIZE;
    return ::CreateWellKnownSid(type, nullptr, sid, &size) != FALSE;
}

std::wstring SidString(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return L"";
    // The holder releases the system's string when the function returns, after the result has been
    // copied from it.
    orva::UniqueLocal owned(text);
    return text;
}

AccessList ReadAccessList(PSECURITY_DESCRIPTOR sd) {
    AccessList list;
    // Read is set as soon as a descriptor is at hand, even when it holds no access list.
    list.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // A missing or null list gives no entries, the same as an empty one.
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !dacl) return list;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        AceText text;
        text.type = header->AceType;
        text.flags = header->AceFlags;
        // Other entry types keep only their type and flags, with an empty account and a zero mask.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            // Allowed and denied entries share their layout.
            const ACCESS_ALLOWED_ACE* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            text.mask = entry->Mask;
            text.sid = SidString(const_cast<DWORD*>(&entry->SidStart));
        }
        list.entries.push_back(text);
    }
    return list;
}

}  // namespace

std::wstring SidText(WELL_KNOWN_SID_TYPE type) {
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    return WellKnownSid(type, sid) ? SidString(sid) : L"";
}

bool SetProtectedAccess(const std::wstring& path, const std::vector<Grant>& grants) {
    std::vector<EXPLICIT_ACCESSW> entries(grants.size());
    std::vector<std::vector<BYTE>> sids;
    for (size_t i = 0; i < grants.size(); ++i) {
        BYTE sid[SECURITY_MAX_SID_SIZE] = {};
        if (!WellKnownSid(grants[i].sid, sid)) return false;
        sids.emplace_back(sid, sid + SECURITY_MAX_SID_SIZE);
    }
    // The pointers are taken only once every SID has been copied, when the outer vector no longer
    // grows; an account that cannot be built fails the call before anything changes.
    for (size_t i = 0; i < grants.size(); ++i) {
        EXPLICIT_ACCESSW& e = entries[i];
        e.grfAccessPermissions = grants[i].mask;
        e.grfAccessMode = GRANT_ACCESS;
        e.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        e.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids[i].data());
    }
    PACL acl = nullptr;
    // No existing list is merged in, so the new list holds exactly the grants.
    if (::SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl) !=
        ERROR_SUCCESS) {
        return false;
    }
    orva::UniqueLocal owned(acl);
    // The protected flag keeps the parent's inheritable entries out; owner and group stay as they
    // are.
    return ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

bool DenyEveryone(const std::wstring& path) {
    BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
    if (!WellKnownSid(WinWorldSid, everyone)) return false;
    // Room for the list header and one deny entry.
    alignas(8) BYTE buffer[256] = {};
    PACL acl = reinterpret_cast<PACL>(buffer);
    if (!::InitializeAcl(acl, sizeof(buffer), ACL_REVISION) ||
        !::AddAccessDeniedAce(acl, ACL_REVISION, GENERIC_ALL, everyone)) {
        return false;
    }
    return ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
}

AccessList FileAccess(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Any failure gives a default list with read false, which tells an unreadable path apart from
    // an empty list.
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
        return AccessList();
    }
    orva::UniqueLocal owned(sd);
    return ReadAccessList(sd);
}

AccessList KeyAccess(HKEY root, const std::wstring& path, REGSAM view) {
    orva::UniqueHKey key;
    // The view is or-ed into the access asked for, so the caller picks which registry view is
    // opened.
    if (::RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL | view, key.Put()) != ERROR_SUCCESS) {
        return AccessList();
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetSecurityInfo(key.Get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          nullptr, nullptr, &sd) != ERROR_SUCCESS) {
        return AccessList();
    }
    orva::UniqueLocal owned(sd);
    return ReadAccessList(sd);
}

bool CanOpen(const std::wstring& path, DWORD access) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folders open as well as files; the handle is closed again by
    // its holder, and only the outcome is kept.
    orva::UniqueFile file(::CreateFileW(path.c_str(), access,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid();
}

}  // namespace check
