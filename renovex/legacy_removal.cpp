// Removal of an InstallShield-based build (before 3.0.0): its installation folder
// is found through its shortcut in the all-users start menu; its programs, logon
// task, folder, start-menu entries and keys go in that order.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>

#include "../common/bounded_format.h"
#include "../common/handles.h"
#include "app.h"
#include "logon_task.h"
#include "old_build_folder.h"
#include "path_compare.h"
#include "process_terminator.h"
#include "registry_view.h"
#include "trace.h"

namespace {

const wchar_t kProgramList[] = L"OPM.exe Pathmnd.exe";
const wchar_t kTaskName[] = L"ORVA Pathmend";
const DWORD kTargetChars = 1024;

// The shortcut's target as stored (environment variables not expanded); empty
// when the shortcut cannot be read.
bool ReadShortcutTarget(const wchar_t* shortcut, std::wstring& target) {
    orva::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IShellLinkW, link.PutVoid()))) {
        return false;
    }
    orva::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.PutVoid()))) return false;
    if (FAILED(file->Load(shortcut, STGM_READ))) return false;
    target.assign(kTargetChars, L'\0');
    if (FAILED(link->GetPath(&target[0], kTargetChars, nullptr, SLGP_RAWPATH))) return false;
    target.resize(std::wcslen(target.c_str()));
    return true;
}

// The folder of the target: what comes before its last backslash.
std::wstring FolderOf(const std::wstring& target) {
    const size_t slash = target.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : target.substr(0, slash);
}

// A target without a folder, or one directly in a drive's root ("C:"), names no
// installation folder that could be removed without taking far more with it.
bool NamesInstallFolder(const std::wstring& folder) {
    if (folder.empty()) return false;
    return !(folder.size() == 2 && folder[1] == L':');
}

// Only the old build's own folder is removed by force: one that holds one of its
// programs and is neither one of the system's shared folders, nor above one, nor
// inside the Windows folder. A shortcut is only a file in the start menu; where it
// points into a shared folder, that folder stays.
bool IsOldBuildFolder(const std::wstring& sTargetDir) {
    if (!HoldsOldBuildProgram(sTargetDir)) {
        WriteTrace(L"No OPM.exe or Pathmnd.exe in %s, forced removal skipped\n",
                   sTargetDir.c_str());
        return false;
    }
    const std::wstring folder = LongFullPath(sTargetDir);
    if (IsSystemFolderOrAbove(folder, SystemFolders()) || LiesInside(folder, WindowsFolder())) {
        WriteTrace(L"Shared folder of the system, forced removal skipped: %s\n",
                   sTargetDir.c_str());
        return false;
    }
    return true;
}

// The programs and the logon task are named by the old build, not by the folder,
// so they go even when the folder is refused: the build is being removed either way.
void RemoveProgramsAndFolder(CRenovexApp& app, const std::wstring& target) {
    const std::wstring sTargetDir = FolderOf(target);
    WriteTrace(L"sTargetDir=%s\n", sTargetDir.c_str());
    TerminateProcessesByName(kProgramList);
    DisableLogonStartup(kTaskName);
    if (!NamesInstallFolder(sTargetDir)) {
        WriteTrace(L"No installation folder in the shortcut's target, none removed: %s\n",
                   target.c_str());
        return;
    }
    if (!IsOldBuildFolder(sTargetDir)) return;
    app.ForceRemoveFolder(sTargetDir.c_str());
}

// The shortcut found; the programs, task and folder are removed only when its
// target could be read. COM is up on this thread only while it is read.
void RemoveThroughShortcut(CRenovexApp& app, const wchar_t* shortcut) {
    const orva::ComApartment apartment(SUCCEEDED(::CoInitialize(nullptr)));
    std::wstring target;
    if (ReadShortcutTarget(shortcut, target)) RemoveProgramsAndFolder(app, target);
}

// Each path is composed in the one buffer; one that does not fit is never cut:
// the step that needs it is left out.
bool Compose(wchar_t (&path)[MAX_PATH], const wchar_t* format, const wchar_t* a,
             const wchar_t* b = nullptr) {
    if (orva::FormatPath(path, format, a, b)) return true;
    WriteTrace(L"Start-menu path too long, step left out: %s\n", path);
    return false;
}

void CleanUpStartMenu(const wchar_t* programs, const wchar_t* shortcutName) {
    wchar_t path[MAX_PATH] = {};
    if (Compose(path, L"%s\\ORVA Utility\\ORVA Pathmend\\%s", programs, shortcutName)) {
        ::DeleteFileW(path);
    }
    if (Compose(path, L"%s\\ORVA Utility\\ORVA Pathmend", programs)) ::RemoveDirectoryW(path);
    if (Compose(path, L"%s\\ORVA Utility", programs)) ::RemoveDirectoryW(path);
}

// Steps through the start menu; the keys are deleted by the caller on every path.
void RemoveFromStartMenu(CRenovexApp& app) {
    wchar_t programs[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE)) {
        WriteTrace(L"Failed to get special folder of CSIDL_COMMON_PROGRAMS\n");
        return;
    }
    wchar_t path[MAX_PATH] = {};
    if (!Compose(path, L"%s\\ORVA Utility\\ORVA Pathmend\\*.Lnk", programs)) return;
    WriteTrace(L"Looking for %s\n", path);
    WIN32_FIND_DATAW found = {};
    orva::UniqueFind listing(::FindFirstFileW(path, &found));
    if (!listing) {
        WriteTrace(L"Unable to find any *.lnk\n");
        return;
    }
    // Only the first shortcut found is read and deleted. The listing is closed at
    // once: an open listing of the folder would keep the folder from being removed.
    listing.Reset();
    if (!Compose(path, L"%s\\ORVA Utility\\ORVA Pathmend\\%s", programs, found.cFileName)) return;
    WriteTrace(L"Found .lnk in Pathmend start menu\n");
    RemoveThroughShortcut(app, path);
    CleanUpStartMenu(programs, found.cFileName);
}

}  // namespace

void CRenovexApp::RemoveInstallShieldBasedBuild(std::wstring keyPath) {
    WriteTrace(L"RemoveInstallShieldBasedBuild\n");
    RemoveFromStartMenu(*this);
    DeleteMachineKeyTree(keyPath.c_str());
    DeleteMachineKeyTree(kSettingsKey);
}
