// The old build's own folder, told apart from the system's shared folders: a
// shortcut of the old build that points into C:\Windows or straight into Program
// Files must never make that whole folder go.
#include "old_build_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "../common/bounded_format.h"
#include "../common/handles.h"
#include "path_compare.h"

namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t* const kOldBuildPrograms[] = {L"OPM.exe", L"Pathmnd.exe"};

// The shell's folders of the machine and of the user, each without creating it.
const int kShellFolders[] = {
    CSIDL_WINDOWS,        CSIDL_SYSTEM,          CSIDL_SYSTEMX86,
    CSIDL_PROGRAM_FILES,  CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA, CSIDL_PROFILE,
    CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU,     CSIDL_COMMON_PROGRAMS,
    CSIDL_PROGRAMS,       CSIDL_COMMON_STARTUP,  CSIDL_STARTUP,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS,
    CSIDL_PERSONAL,       CSIDL_APPDATA,         CSIDL_LOCAL_APPDATA,
    CSIDL_COMMON_TEMPLATES, CSIDL_TEMPLATES,     CSIDL_FONTS,
};

// A 32-bit program is told the 32-bit Program Files by the shell; the 64-bit
// one is read from the 64-bit view of the registry, and both views are read so
// that the 64-bit build sees the 32-bit folders as well.
const wchar_t* const kProgramFilesValues[] = {
    L"ProgramFilesDir", L"ProgramFilesDir (x86)", L"ProgramW6432Dir",
    L"CommonFilesDir",  L"CommonFilesDir (x86)",  L"CommonW6432Dir",
};
const REGSAM kBothViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

// The users' root and the shared profiles, as the profile list names them.
const wchar_t* const kProfileValues[] = {L"ProfilesDirectory", L"AllUsersProfile",
                                         L"Default", L"Public", L"ProgramData"};

void AddFolder(std::vector<std::wstring>& folders, const wchar_t* folder) {
    if (folder && folder[0] != L'\0') folders.push_back(folder);
}

void AddShellFolders(std::vector<std::wstring>& folders) {
    for (const int csidl : kShellFolders) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) AddFolder(folders, path);
    }
}

// A text value of a machine key, its environment variables expanded; empty when
// it is missing, not text or does not fit.
std::wstring ReadFolderValue(HKEY key, const wchar_t* name) {
    wchar_t raw[MAX_PATH + 1] = {};
    DWORD type = REG_NONE;
    DWORD size = MAX_PATH * sizeof(wchar_t);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(raw), &size) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    if (type == REG_SZ) return raw;
    if (type != REG_EXPAND_SZ) return std::wstring();
    wchar_t expanded[MAX_PATH] = {};
    const DWORD chars = ::ExpandEnvironmentStringsW(raw, expanded, MAX_PATH);
    return chars == 0 || chars > MAX_PATH ? std::wstring() : std::wstring(expanded);
}

void AddRegistryFolders(std::vector<std::wstring>& folders, const wchar_t* keyPath,
                        const wchar_t* const* names, size_t count) {
    for (const REGSAM view : kBothViews) {
        orva::UniqueHKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, key.Put()) !=
            ERROR_SUCCESS) {
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            AddFolder(folders, ReadFolderValue(key.Get(), names[i]).c_str());
        }
    }
}

// The folder that holds the user's profile is the users' root, wherever the
// profile list puts it.
void AddProfileParent(std::vector<std::wstring>& folders) {
    wchar_t profile[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, profile, CSIDL_PROFILE, FALSE)) return;
    wchar_t* slash = ::wcsrchr(profile, L'\\');
    if (!slash) return;
    *slash = L'\0';
    AddFolder(folders, profile);
}

void AddTempFolder(std::vector<std::wstring>& folders) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD chars = ::GetTempPathW(MAX_PATH + 1, temp);
    if (chars > 0 && chars <= MAX_PATH) AddFolder(folders, temp);
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::vector<std::wstring> SystemFolders() {
    std::vector<std::wstring> folders;
    AddShellFolders(folders);
    AddRegistryFolders(folders, kCurrentVersionKey, kProgramFilesValues,
                       sizeof(kProgramFilesValues) / sizeof(kProgramFilesValues[0]));
    AddRegistryFolders(folders, kProfileListKey, kProfileValues,
                       sizeof(kProfileValues) / sizeof(kProfileValues[0]));
    AddProfileParent(folders);
    AddTempFolder(folders);
    for (std::wstring& folder : folders) folder = LongFullPath(folder);
    return folders;
}

std::wstring WindowsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, path, CSIDL_WINDOWS, FALSE)) return std::wstring();
    return LongFullPath(path);
}

bool IsSystemFolderOrAbove(const std::wstring& folder,
                           const std::vector<std::wstring>& systemFolders) {
    for (const std::wstring& system : systemFolders) {
        if (IsSameOrBelow(system, folder)) return true;
    }
    return false;
}

bool LiesInside(const std::wstring& folder, const std::wstring& parent) {
    return IsSameOrBelow(folder, parent) && !IsSameOrBelow(parent, folder);
}

bool HoldsOldBuildProgram(const std::wstring& folder) {
    for (const wchar_t* program : kOldBuildPrograms) {
        if (IsFile(folder + L"\\" + program)) return true;
    }
    return false;
}
