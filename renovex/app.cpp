// The update run: one pass from the settings check to the start of the new setup.exe.
#include "app.h"

#include <shellapi.h>

#include "launcher_wait.h"
#include "registry_view.h"
#include "run_paths.h"
#include "seams.h"
#include "staging.h"
#include "trace.h"

namespace {

bool FileExists(const wchar_t* path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The installer is started by its full path, never by a bare name that the
// shell could find somewhere else, and only when the package is the one that left.
void StartSetup(const RunPaths& paths, PackageStaging& staging) {
    WriteTrace(L"Root to exec setup.exe: %s\n", paths.packageFolder);
    if (!FileExists(paths.setupFile)) {
        WriteTrace(L"No setup.exe in the package folder, nothing started: %s\n", paths.setupFile);
        return;
    }
    if (!staging.PackageCameBackWhole()) return;
    ::ShellExecuteW(nullptr, L"open", paths.setupFile, L"/qn /norestart", paths.packageFolder,
                    SW_HIDE);
}

}  // namespace

BOOL CRenovexApp::InitInstance() {
    WriteTrace(L"CRenovexApp::InitInstance() #2\n");
    KeepPreviousSetting();
    if (m_szSelfUpdating[0] == L'\0') return FALSE;
    if (m_szPath[0] == L'\0') return FALSE;

    WaitForLauncher();
    WriteTrace(L"New package path = %s\n", m_szPath);

    RunPaths paths = {};
    if (!FormRunPaths(m_szPath, paths)) return FALSE;
    PackageStaging staging(paths);
    if (!staging.Prepare()) return FALSE;
    if (!staging.MoveOut()) return FALSE;
    PauseRun(10000);

    RemoveInstalledBuild();

    staging.MoveBack();
    PauseRun(10000);

    DeleteMachineKeyTree(kSettingsKey);
    SaveSettings();

    StartSetup(paths, staging);
    return TRUE;
}
