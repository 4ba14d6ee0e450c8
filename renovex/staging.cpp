#include "staging.h"

#include <shlwapi.h>

#include <cwchar>
#include <string>

#include "../common/bounded_format.h"
#include "folder_move.h"
#include "path_compare.h"
#include "seams.h"
#include "trace.h"

namespace {

const wchar_t kBoxCaption[] = L"ORVA Pathmend";
const wchar_t kMoveOutText[] =
    L"The folder might be in use by another program.\nPlease check it and try again!\n"
    L"If issue is still there, please reboot your system and try again!";
// How many "Pathmend_Temp.<n>" names are tried for a staging folder set aside.
const int kAsideNames = 100;

// "X:\..." and nothing else: a relative path would land in whatever the current
// folder is, and a network path lies where others can change it.
bool IsAbsoluteLocal(const wchar_t* path) {
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    return letter && path[1] == L':' && path[2] == L'\\';
}

// True when `path` is `folder` or lies below it, each as the file system spells it.
bool IsWithin(const std::wstring& path, const std::wstring& folder) {
    return IsSameOrBelow(LongFullPath(path), LongFullPath(folder));
}

}  // namespace

// The legacy removal deletes the installation folder; a staging folder inside
// it would go with the package in it. A link at the staging path could point
// anywhere: the package would be written there, or a removal reach through it.
bool PackageStaging::CheckStagingPath() {
    const RunPaths& paths = paths_;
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
    if (IsReparsePoint(paths.stagingFolder)) {
        WriteTrace(L"Staging folder is a link, the run stops: %s\n", paths.stagingFolder);
        return false;
    }
    if (Exists(paths.stagingFolder) && !FolderExists(paths.stagingFolder)) {
        WriteTrace(L"A file holds the staging folder's name, the run stops: %s\n",
                   paths.stagingFolder);
        return false;
    }
    return true;
}

namespace {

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

PackageStaging::~PackageStaging() {
    if (remembered_ && (back_ || !FolderExists(paths_.stagingFolder))) ForgetStagedPackage();
}

bool PackageStaging::Prepare() { return CheckStagingPath() && DealWithEarlierStaging(); }

// What an earlier run left in the staging folder is judged by what it holds,
// never by whether the download folder exists.
bool PackageStaging::DealWithEarlierStaging() {
    if (!FolderExists(paths_.stagingFolder)) return true;
    const std::wstring& name = paths_.packageName;
    const bool named = !name.empty() && name != L"." && name != L"..";
    const std::wstring staged = std::wstring(paths_.stagingFolder) + L"\\" + name;
    const std::wstring downloaded = std::wstring(paths_.downloadFolder) + L"\\" + name;
    if (named && FolderExists(downloaded)) return RemoveStaleStaging(paths_);
    if (named && FolderExists(staged)) return RecoverStagedPackage(staged, downloaded);
    return SetStagingAside(paths_);
}

// Only what an earlier run of ours moved out may come back in: its summary was
// kept where only administrators can write.
bool PackageStaging::IsThePackageThatLeft(const std::wstring& staged) {
    Sha256 remembered = {};
    if (!RecallStagedPackage(remembered)) {
        WriteTrace(L"No record of a staged package, it stays where it is: %s\n", staged.c_str());
        return false;
    }
    PackageDigest found;
    if (TakePackageDigest(staged.c_str(), found) && found.Summary() == remembered) {
        return true;
    }
    WriteTrace(L"Staged package is not the one that left, it stays where it is: %s\n",
               staged.c_str());
    return false;
}

// An earlier run ended after its move out: the staging folder holds the only
// copy of the package, and it goes back before anything else is done.
bool PackageStaging::RecoverStagedPackage(const std::wstring& staged,
                                          const std::wstring& downloaded) {
    if (!IsThePackageThatLeft(staged)) return false;
    WriteTrace(L"Staging folder holds the only copy of the package, moving it back: %s -> %s\n",
               paths_.stagingFolder, paths_.downloadFolder);
    bool back = false;
    if (FolderExists(paths_.downloadFolder)) {
        back = RecoverIntoDownloadFolder(paths_, staged, downloaded);
    } else {
        back = RecreateInstallRoot(paths_) &&
               MoveFolder(paths_.stagingFolder, paths_.downloadFolder);
    }
    if (back) return RecoveredPackageIsWhole(downloaded);
    WriteTrace(L"Failed to restore the staged package, the run stops\n");
    return false;
}

// The staging folder could have been swapped between that check and the move:
// the package is checked again where only administrators can change it, before
// anything of it is used.
bool PackageStaging::RecoveredPackageIsWhole(const std::wstring& recovered) {
    Sha256 remembered = {};
    PackageDigest found;
    if (RecallStagedPackage(remembered) && MakeAdminOnly(recovered.c_str()) &&
        TakePackageDigest(recovered.c_str(), found) && found.Summary() == remembered) {
        return true;
    }
    WriteTrace(L"Recovered package is not the one that left, the run stops: %s\n",
               recovered.c_str());
    return false;
}

// The digest is taken anew before every attempt, so that it describes what
// actually leaves; its summary is kept before the move, so that a run ended
// while the package is staged leaves a record for the next.
bool PackageStaging::TakeDigestAndRemember() {
    digested_ = false;
    if (!TakePackageDigest(paths_.packageFolder, left_)) return false;
    remembered_ = RememberStagedPackage(left_.Summary());
    digested_ = remembered_;
    return digested_;
}

// Any answer but Retry counts as Cancel: a box that could not be shown must not
// make the move repeat without anyone being asked. A package that cannot be
// read counts as a folder in use.
bool PackageStaging::MoveOut() {
    WriteTrace(L"Rename directory : %s -> %s", paths_.downloadFolder, paths_.stagingFolder);
    while (!TakeDigestAndRemember() || !MoveFolder(paths_.downloadFolder, paths_.stagingFolder)) {
        const int answer = AskUser(kMoveOutText, kBoxCaption, MB_RETRYCANCEL | MB_ICONERROR);
        if (answer != IDRETRY) return false;
    }
    KeepUpdateFile(paths_);
    return true;
}

void PackageStaging::MoveBack() {
    RecreateInstallRoot(paths_);
    RestoreKeepUpdateFile(paths_);
    WriteTrace(L"Trying to rename directory back : %s -> %s", paths_.stagingFolder,
               paths_.downloadFolder);
    // A link put in place of the staging folder is never moved in.
    if (IsReparsePoint(paths_.stagingFolder)) {
        WriteTrace(L"Staging folder is a link, not moved back: %s\n", paths_.stagingFolder);
        return;
    }
    back_ = MoveFolder(paths_.stagingFolder, paths_.downloadFolder) != 0;
    if (back_) {
        // From here on nothing but an administrator can change what is checked and started.
        MakeAdminOnly(paths_.packageFolder);
        return;
    }
    WriteTrace(L"Failed to rename directory!\n");
    if (FolderExists(paths_.stagingFolder)) {
        WriteTrace(L"The package stays in the staging folder: %s\n", paths_.stagingFolder);
    }
}

bool PackageStaging::PackageCameBackWhole() {
    if (!back_ || !digested_) return false;
    PackageDigest found;
    if (!TakePackageDigest(paths_.packageFolder, found)) {
        WriteTrace(L"Package cannot be checked, nothing started: %s\n", paths_.packageFolder);
        return false;
    }
    const std::wstring difference = DescribeDifference(left_, found);
    if (difference.empty()) return true;
    WriteTrace(L"Package is not the one that left, nothing started: %s\n", difference.c_str());
    return false;
}
