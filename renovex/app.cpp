// The update run: one pass from the settings check to the start of the new setup.exe.
#include "app.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "../common/bounded_format.h"
#include "launcher_wait.h"
#include "registry_view.h"
#include "run_paths.h"
#include "seams.h"
#include "trace.h"

namespace {

const wchar_t kBoxCaption[] = L"ORVA Pathmend";
const wchar_t kMoveOutText[] =
    L"The folder might be in use by another program.\nPlease check it and try again!\n"
    L"If issue is still there, please reboot your system and try again!";

// Every path of the run, each in a zero-filled buffer of MAX_PATH characters plus
// one, so that the two folder paths keep the second NUL the shell wants.
struct RunPaths {
    wchar_t downloadFolder[MAX_PATH + 1];
    wchar_t stagingFolder[MAX_PATH + 1];
    wchar_t keepFile[MAX_PATH];
    wchar_t stagedKeepFile[MAX_PATH];
    wchar_t packageFolder[MAX_PATH + 1];
    wchar_t setupFile[MAX_PATH];
};

bool FolderExists(const wchar_t* path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const wchar_t* path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A path that does not fit its buffer is never cut into another path: the run stops.
bool Fits(bool fit, const wchar_t* what, const wchar_t* base) {
    if (!fit) WriteTrace(L"Path too long, the run stops: %s from %s\n", what, base);
    return fit;
}

bool FormRunPaths(const wchar_t* path, RunPaths& paths) {
    const std::wstring root = InstallRootOf(path);
    wchar_t tempFolder[1024] = {};
    ::GetTempPathW(1024, tempFolder);
    const wchar_t* r = root.c_str();
    return Fits(orva::FormatBounded(paths.downloadFolder, MAX_PATH, L"%s\\Temp", r),
                L"download folder", r) &&
           Fits(orva::FormatBounded(paths.stagingFolder, MAX_PATH, L"%sPathmend_Temp", tempFolder),
                L"staging folder", tempFolder) &&
           Fits(orva::FormatPath(paths.keepFile, L"%s\\process.xml", r), L"keep file", r) &&
           Fits(orva::FormatPath(paths.stagedKeepFile, L"%s\\process.xml", paths.stagingFolder),
                L"staged keep file", paths.stagingFolder) &&
           Fits(orva::FormatBounded(paths.packageFolder, MAX_PATH, L"%s\\%d", paths.downloadFolder,
                                    PackageNumberOf(path)),
                L"package folder", paths.downloadFolder) &&
           Fits(orva::FormatPath(paths.setupFile, L"%s\\setup.exe", paths.packageFolder),
                L"setup.exe", paths.packageFolder);
}

// A staging folder left by an earlier run must never take the download folder
// inside it, and must never be lost when it holds the only copy of the package.
bool ClearStaleStaging(const RunPaths& paths) {
    if (!FolderExists(paths.stagingFolder)) return true;
    if (!FolderExists(paths.downloadFolder)) {
        WriteTrace(L"Staging folder holds the only copy of the package, moving it back: %s -> %s\n",
                   paths.stagingFolder, paths.downloadFolder);
        if (MoveFolder(paths.stagingFolder, paths.downloadFolder)) return true;
        WriteTrace(L"Failed to restore the staged package, the run stops\n");
        return false;
    }
    WriteTrace(L"Removing stale staging folder: %s\n", paths.stagingFolder);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = paths.stagingFolder;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    const int result = ::SHFileOperationW(&op);
    if (!FolderExists(paths.stagingFolder)) return true;
    WriteTrace(L"Failed to remove stale staging folder! code = %X\n", result);
    return false;
}

// Any answer but Retry counts as Cancel: a box that could not be shown must not
// make the move repeat without anyone being asked.
bool MoveOutWithRetry(const RunPaths& paths) {
    WriteTrace(L"Rename directory : %s -> %s", paths.downloadFolder, paths.stagingFolder);
    while (!MoveFolder(paths.downloadFolder, paths.stagingFolder)) {
        const int answer = AskUser(kMoveOutText, kBoxCaption, MB_RETRYCANCEL | MB_ICONERROR);
        if (answer != IDRETRY) return false;
    }
    return true;
}

void KeepUpdateFile(const RunPaths& paths) {
    if (!::PathFileExistsW(paths.keepFile)) return;
    WriteTrace(L"Move keep update file: %s -> %s\n", paths.keepFile, paths.stagedKeepFile);
    if (!::CopyFileW(paths.keepFile, paths.stagedKeepFile, FALSE)) {
        const DWORD err = ::GetLastError();
        WriteTrace(L"Failed to back keep update file up! err: 0x%X\n", err);
    }
}

void RestoreKeepUpdateFile(const RunPaths& paths) {
    if (!::PathFileExistsW(paths.stagedKeepFile)) return;
    WriteTrace(L"Move keep update file back: %s -> %s\n", paths.stagedKeepFile, paths.keepFile);
    if (!::CopyFileW(paths.stagedKeepFile, paths.keepFile, FALSE)) {
        const DWORD err = ::GetLastError();
        WriteTrace(L"Failed to move keep update file back! err: 0x%X\n", err);
    }
}

void MoveBack(const RunPaths& paths) {
    WriteTrace(L"Trying to rename directory back : %s -> %s", paths.stagingFolder,
               paths.downloadFolder);
    if (!MoveFolder(paths.stagingFolder, paths.downloadFolder)) {
        WriteTrace(L"Failed to rename directory!\n");
    }
}

// The installer is started by its full path, never by a bare name that the
// shell could find somewhere else.
void StartSetup(const RunPaths& paths) {
    WriteTrace(L"Root to exec setup.exe: %s\n", paths.packageFolder);
    if (!FileExists(paths.setupFile)) {
        WriteTrace(L"No setup.exe in the package folder, nothing started: %s\n", paths.setupFile);
        return;
    }
    ::ShellExecuteW(nullptr, L"open", paths.setupFile, L"/qn /norestart", paths.packageFolder,
                    SW_HIDE);
}

}  // namespace

int MoveFolder(const wchar_t* from, const wchar_t* to) {
    wchar_t source[MAX_PATH + 1] = {};
    wchar_t target[MAX_PATH + 1] = {};
    orva::CopyBounded(source, MAX_PATH, from);
    orva::CopyBounded(target, MAX_PATH, to);
    const bool sourceWasThere = FolderExists(source);

    SHFILEOPSTRUCTW op = {};
    op.hwnd = nullptr;
    op.wFunc = FO_MOVE;
    op.pFrom = source;
    op.pTo = target;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    int code = ::SHFileOperationW(&op);
    // The shell can answer 0 for a move it did not make; only the outcome counts.
    if (code == 0 && !sourceWasThere) code = ERROR_FILE_NOT_FOUND;
    if (code == 0 && (FolderExists(source) || !FolderExists(target))) code = ERROR_BUSY;
    if (code == 0) return 1;
    WriteTrace(L"MoveFolder error! code = %X\n", code);
    return 0;
}

BOOL CRenovexApp::InitInstance() {
    WriteTrace(L"CRenovexApp::InitInstance() #2\n");
    KeepPreviousSetting();
    if (m_szSelfUpdating[0] == L'\0') return FALSE;
    if (m_szPath[0] == L'\0') return FALSE;

    WaitForLauncher();
    WriteTrace(L"New package path = %s\n", m_szPath);

    RunPaths paths = {};
    if (!FormRunPaths(m_szPath, paths)) return FALSE;
    if (!ClearStaleStaging(paths)) return FALSE;
    if (!MoveOutWithRetry(paths)) return FALSE;
    KeepUpdateFile(paths);
    PauseRun(10000);

    RemoveInstalledBuild();

    RestoreKeepUpdateFile(paths);
    MoveBack(paths);
    PauseRun(10000);

    DeleteMachineKeyTree(kSettingsKey);
    SaveSettings();

    StartSetup(paths);
    return TRUE;
}
