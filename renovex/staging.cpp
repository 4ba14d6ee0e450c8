#include "staging.h"

#include <shlwapi.h>

#include <cwchar>
#include <string>

#include "../common/bounded_format.h"
#include "folder_move.h"
#include "seams.h"
#include "trace.h"

namespace {

const wchar_t kBoxCaption[] = L"ORVA Pathmend";
const wchar_t kMoveOutText[] =
    L"The folder might be in use by another program.\nPlease check it and try again!\n"
    L"If issue is still there, please reboot your system and try again!";
// How many "Pathmend_Temp.<n>" names are tried for a staging folder set aside.
const int kAsideNames = 100;

DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool Exists(const std::wstring& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "X:\..." and nothing else: a relative path would land in whatever the current
// folder is, and a network path lies where others can change it.
bool IsAbsoluteLocal(const wchar_t* path) {
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    return letter && path[1] == L':' && path[2] == L'\\';
}

// The path as the file system names it: "..", "." and short names resolved, so
// that two spellings of one folder compare equal.
std::wstring Resolved(const std::wstring& path) {
    wchar_t full[MAX_PATH + 1] = {};
    const DWORD fullChars = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (fullChars == 0 || fullChars >= MAX_PATH) return path;
    wchar_t longName[MAX_PATH + 1] = {};
    const DWORD longChars = ::GetLongPathNameW(full, longName, MAX_PATH);
    if (longChars == 0 || longChars >= MAX_PATH) return full;
    return longName;
}

// True when `path` is `folder` or lies below it (case does not count).
bool IsWithin(const std::wstring& path, const std::wstring& folder) {
    std::wstring base = Resolved(folder);
    const std::wstring inner = Resolved(path);
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    if (inner.size() < base.size()) return false;
    if (::CompareStringOrdinal(inner.c_str(), static_cast<int>(base.size()), base.c_str(),
                               static_cast<int>(base.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return inner.size() == base.size() || inner[base.size()] == L'\\';
}

// The legacy removal deletes the installation folder; a staging folder inside
// it would go with the package in it.
bool CheckStagingPath(const RunPaths& paths) {
    if (!IsAbsoluteLocal(paths.stagingFolder)) {
        WriteTrace(L"Staging folder is not an absolute local path, the run stops: %s\n",
                   paths.stagingFolder);
        return false;
    }
    if (!paths.installRoot.empty() && IsWithin(paths.stagingFolder, paths.installRoot)) {
        WriteTrace(L"Staging folder lies inside the installation folder, the run stops: %s\n",
                   paths.stagingFolder);
        return false;
    }
    if (IsWithin(paths.downloadFolder, paths.stagingFolder)) {
        WriteTrace(L"Download folder lies inside the staging folder, the run stops: %s\n",
                   paths.downloadFolder);
        return false;
    }
    if (Exists(paths.stagingFolder) && !FolderExists(paths.stagingFolder)) {
        WriteTrace(L"A file holds the staging folder's name, the run stops: %s\n",
                   paths.stagingFolder);
        return false;
    }
    return true;
}

// A folder that cannot be judged is kept under a new name beside it, never deleted.
bool SetStagingAside(const RunPaths& paths) {
    for (int n = 1; n <= kAsideNames; ++n) {
        wchar_t aside[MAX_PATH] = {};
        if (!orva::FormatPath(aside, L"%s.%d", paths.stagingFolder, n)) break;
        if (Exists(aside)) continue;
        WriteTrace(L"Setting staging folder aside: %s -> %s\n", paths.stagingFolder, aside);
        // A rename in place: never a copy, never onto something that is there.
        if (::MoveFileW(paths.stagingFolder, aside)) return true;
        const DWORD err = ::GetLastError();
        WriteTrace(L"Failed to set staging folder aside! err: 0x%X\n", err);
        return false;
    }
    WriteTrace(L"No free name to set staging folder aside: %s\n", paths.stagingFolder);
    return false;
}

// The download folder holds the package itself: the staging folder is a
// leftover and may go, unless a link in it makes its removal reach elsewhere.
bool RemoveStaleStaging(const RunPaths& paths) {
    WriteTrace(L"Removing stale staging folder: %s\n", paths.stagingFolder);
    if (RemoveLinkFreeTree(paths.stagingFolder)) return true;
    WriteTrace(L"Failed to remove stale staging folder: %s\n", paths.stagingFolder);
    return SetStagingAside(paths);
}

// The installation folder went with the old build: that folder alone is made
// again, never its parents, and never by the shell.
bool RecreateInstallRoot(const RunPaths& paths) {
    if (paths.installRoot.empty() || FolderExists(paths.installRoot)) return true;
    WriteTrace(L"Installation folder is gone, creating it again: %s\n", paths.installRoot.c_str());
    if (::CreateDirectoryW(paths.installRoot.c_str(), nullptr)) return true;
    const DWORD err = ::GetLastError();
    WriteTrace(L"Failed to create installation folder! err: 0x%X\n", err);
    return false;
}

// The download folder the updater made anew holds something else: only the
// package folder goes into it, and what else the staging folder holds is kept aside.
bool RecoverIntoDownloadFolder(const RunPaths& paths, const std::wstring& staged,
                               const std::wstring& downloaded) {
    if (!MoveFolder(staged.c_str(), downloaded.c_str())) return false;
    if (::RemoveDirectoryW(paths.stagingFolder)) return true;
    return SetStagingAside(paths);
}

// An earlier run ended after its move out: the staging folder holds the only
// copy of the package, and it goes back before anything else is done.
bool RecoverStagedPackage(const RunPaths& paths, const std::wstring& staged,
                          const std::wstring& downloaded) {
    WriteTrace(L"Staging folder holds the only copy of the package, moving it back: %s -> %s\n",
               paths.stagingFolder, paths.downloadFolder);
    bool back = false;
    if (FolderExists(paths.downloadFolder)) {
        back = RecoverIntoDownloadFolder(paths, staged, downloaded);
    } else {
        back = RecreateInstallRoot(paths) && MoveFolder(paths.stagingFolder, paths.downloadFolder);
    }
    if (back) return true;
    WriteTrace(L"Failed to restore the staged package, the run stops\n");
    return false;
}

// What an earlier run left in the staging folder is judged by what it holds,
// never by whether the download folder exists.
bool DealWithEarlierStaging(const RunPaths& paths) {
    if (!FolderExists(paths.stagingFolder)) return true;
    const std::wstring& name = paths.packageName;
    const bool named = !name.empty() && name != L"." && name != L"..";
    const std::wstring staged = std::wstring(paths.stagingFolder) + L"\\" + name;
    const std::wstring downloaded = std::wstring(paths.downloadFolder) + L"\\" + name;
    if (named && FolderExists(downloaded)) return RemoveStaleStaging(paths);
    if (named && FolderExists(staged)) return RecoverStagedPackage(paths, staged, downloaded);
    return SetStagingAside(paths);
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

}  // namespace

bool PrepareStaging(const RunPaths& paths) {
    return CheckStagingPath(paths) && DealWithEarlierStaging(paths);
}

// Any answer but Retry counts as Cancel: a box that could not be shown must not
// make the move repeat without anyone being asked.
bool MoveOut(const RunPaths& paths) {
    WriteTrace(L"Rename directory : %s -> %s", paths.downloadFolder, paths.stagingFolder);
    while (!MoveFolder(paths.downloadFolder, paths.stagingFolder)) {
        const int answer = AskUser(kMoveOutText, kBoxCaption, MB_RETRYCANCEL | MB_ICONERROR);
        if (answer != IDRETRY) return false;
    }
    KeepUpdateFile(paths);
    return true;
}

void MoveBack(const RunPaths& paths) {
    RecreateInstallRoot(paths);
    RestoreKeepUpdateFile(paths);
    WriteTrace(L"Trying to rename directory back : %s -> %s", paths.stagingFolder,
               paths.downloadFolder);
    if (MoveFolder(paths.stagingFolder, paths.downloadFolder)) return;
    WriteTrace(L"Failed to rename directory!\n");
    if (FolderExists(paths.stagingFolder)) {
        WriteTrace(L"The package stays in the staging folder: %s\n", paths.stagingFolder);
    }
}
