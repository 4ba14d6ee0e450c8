// The installed build of the updater: its product registration, its version,
// and the way it is removed (legacy removal below 3.0.0, else the MSI uninstall).
#include <cwchar>
#include <cwctype>

#include "../common/bounded_format.h"
#include "../common/handles.h"
#include "app.h"
#include "registry_view.h"
#include "trace.h"
#include "windows_folder.h"

namespace {

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kProductName[] = L"ORVA Pathmend";
const wchar_t kFirstMsiVersion[] = L"3.0.0";
const wchar_t kUninstallParameters[] =
    L"/uninstall {6B2E9D41-C7A3-4F58-8E1D-3A90B5C27F64} /qn /norestart";

constexpr DWORD kNameBytes = 200;
constexpr DWORD kVersionBytes = 60;
constexpr size_t kKeyNameChars = 1024;
constexpr size_t kSettingsNameChars = MAX_PATH;
constexpr size_t kCandidateChars = 30;
constexpr int kVersionParts = 9;

orva::UniqueHKey OpenMachineKey(const wchar_t* path, REGSAM access) {
    orva::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access | kRegView32, key.Put()) !=
        ERROR_SUCCESS) {
        key.Reset();
    }
    return key;
}

// The subkey at `index`, or false when the enumeration ends (or fails).
template <size_t N>
bool SubkeyAt(HKEY key, DWORD index, wchar_t (&name)[N]) {
    ::ZeroMemory(name, sizeof(name));
    DWORD chars = N;
    FILETIME written = {};
    return ::RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, &written) ==
           ERROR_SUCCESS;
}

// A REG_SZ value of at most `bytes` bytes (the array holds one character more,
// so the text always ends in a NUL). Anything longer, missing or of another type
// is not read.
template <size_t N>
bool ReadTextValue(HKEY key, const wchar_t* name, DWORD bytes, wchar_t (&text)[N]) {
    ::ZeroMemory(text, sizeof(text));
    DWORD type = REG_NONE;
    DWORD size = bytes;
    const LSTATUS read =
        ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (read == ERROR_SUCCESS && type == REG_SZ) return true;
    ::ZeroMemory(text, sizeof(text));
    return false;
}

bool IsUpdaterRegistration(HKEY registration) {
    wchar_t name[kNameBytes / sizeof(wchar_t) + 1];
    if (!ReadTextValue(registration, L"DisplayName", kNameBytes, name)) return false;
    return name[0] != L'\0' && ::lstrcmpiW(name, kProductName) == 0;
}

// The greatest subkey name of the settings key ("0.0" at least), cut to 29 characters.
std::wstring VersionFromSettingsKey() {
    const orva::UniqueHKey settings = OpenMachineKey(kSettingsKey, KEY_ENUMERATE_SUB_KEYS);
    if (!settings) return std::wstring();
    wchar_t candidate[kCandidateChars] = L"0.0";
    wchar_t name[kSettingsNameChars];
    for (DWORD index = 0; SubkeyAt(settings.Get(), index, name); ++index) {
        if (::lstrcmpW(candidate, name) < 0) orva::CopyBounded(candidate, kCandidateChars, name);
    }
    return candidate;
}

std::wstring VersionOf(HKEY registration) {
    wchar_t version[kVersionBytes / sizeof(wchar_t) + 1];
    if (ReadTextValue(registration, L"DisplayVersion", kVersionBytes, version)) return version;
    return VersionFromSettingsKey();
}

// One component: hexadecimal, as wcstol reads base 16 (long is 32 bits here),
// saturating at the limits of a signed 32-bit number.
long ReadComponent(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 16); }

// Nine components; a leading "v" is skipped, runs of dots cut once, the rest is ignored.
void SplitVersion(const wchar_t* text, long (&parts)[kVersionParts]) {
    for (long& part : parts) part = 0;
    std::wstring rest(text);
    if (!rest.empty() && (rest[0] == L'v' || rest[0] == L'V')) rest.erase(0, 1);
    int filled = 0;
    size_t start = 0;
    while (filled < kVersionParts && start < rest.size()) {
        const size_t dot = rest.find(L'.', start);
        const size_t end = dot == std::wstring::npos ? rest.size() : dot;
        if (end > start) parts[filled++] = ReadComponent(rest.substr(start, end - start));
        start = end + 1;
    }
}

// The system folder and msiexec.exe in it, both within MAX_PATH characters.
bool FormMsiexecPaths(wchar_t (&systemFolder)[MAX_PATH], wchar_t (&msiexec)[MAX_PATH]) {
    wchar_t windowsFolder[MAX_PATH] = {};
    const UINT length = ReadWindowsFolder(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    return orva::FormatPath(systemFolder, L"%s\\system32", windowsFolder) &&
           orva::FormatPath(msiexec, L"%s\\msiexec.exe", systemFolder);
}

}  // namespace

int CRenovexApp::FindInstalledBuild(std::wstring& version, std::wstring& keyPath) {
    version.clear();
    const orva::UniqueHKey uninstall = OpenMachineKey(kUninstallKey, KEY_ENUMERATE_SUB_KEYS);
    if (!uninstall) return 0;
    wchar_t name[kKeyNameChars];
    for (DWORD index = 0; SubkeyAt(uninstall.Get(), index, name); ++index) {
        wchar_t path[kKeyNameChars] = {};
        if (!orva::FormatPath(path, L"%s\\%s", kUninstallKey, name)) continue;
        const orva::UniqueHKey registration = OpenMachineKey(path, KEY_QUERY_VALUE);
        if (!registration || !IsUpdaterRegistration(registration.Get())) continue;
        keyPath = path;
        version = VersionOf(registration.Get());
        break;
    }
    return version.empty() ? 0 : 1;
}

int CRenovexApp::IsVersionLower(const wchar_t* first, const wchar_t* second) {
    if (!first || !second) return 0;
    long a[kVersionParts], b[kVersionParts];
    SplitVersion(first, a);
    SplitVersion(second, b);
    for (int i = 0; i < kVersionParts; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? 1 : 0;
    }
    return 0;
}

// msiexec.exe is started by its full path, so that no file of its name beside
// Renovex or in a folder of the search path is started in its place. The
// 32-bit program on 64-bit Windows is redirected from system32 to SysWOW64,
// whose msiexec.exe hands the uninstall to the same Windows Installer service.
void CRenovexApp::RemoveInstalledBuild() {
    std::wstring version, keyPath;
    if (!FindInstalledBuild(version, keyPath)) return;
    if (IsVersionLower(version.c_str(), kFirstMsiVersion)) {
        WriteTrace(L"InstallShield based uninstall\n");
        RemoveInstallShieldBasedBuild(keyPath);
        return;
    }
    WriteTrace(L"MSI based uninstall\n");
    wchar_t systemFolder[MAX_PATH] = {};
    wchar_t msiexec[MAX_PATH] = {};
    if (!FormMsiexecPaths(systemFolder, msiexec)) {
        WriteTrace(L"System folder does not fit its buffer, uninstall skipped\n");
        return;
    }
    RunAndWait(systemFolder, msiexec, kUninstallParameters);
}
