// The staging phase under faults, end to end with the test build: whatever goes
// wrong, the package ends whole in one place, byte for byte as the updater left
// it, and nothing half is left on the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <map>

#include "harness/trace_order.h"
#include "legacy/legacy_fixture.h"
#include "run_fixture.h"
#include "../../renovex/package_check.h"

#include <sddl.h>

using namespace harness;
using namespace runfx;

namespace {

// Drives the staging phase through a table of fault cases, plus one timing test. For each
// FaultCase, the main test lays a fresh install into a Scene, snapshots the package and lets the
// case's lay step change the disk. RunCase then runs the test build, either straight through the
// launcher or in the background with two pauses where atPause may alter folders, while a
// BoxAnswerer answers Retry/Cancel boxes in the listed order. The test afterwards checks where the
// package ended against the snapshot, whether setup ran, the expected trace lines in order,
// forbidden trace prefixes and the case's own checks. TearDown runs before each case so leftovers
// of the previous one cannot leak in.
const wchar_t kCaption[] = L"ORVA Pathmend";
// Parent key whose subkeys ClearRegistrationsOfTheUpdater walks looking for a matching display
// name.
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Registration written by LegacyBuildInPlace; the legacy case expects the run to delete it, and
// TearDown removes it in any case.
const wchar_t kRegistration[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3E1F0A2B-6C4D-4B7E-9A15-2D8C7B6E5F40}";
// Drive V: is a tmpfs of its own (staging-sandbox.sh): another volume than C:.
const wchar_t kOtherVolumeTemp[] = L"V:\\temp";
// Renovex's own key: the summary of a staged package.
const wchar_t kOwnKey[] = L"SOFTWARE\\Orva\\Renovex";
// What "\Temp" names on the current drive.
const wchar_t kDriveTemp[] = L"C:\\Temp";

// Opens a file the way another program holding it would.
orva::UniqueFile HoldFile(const std::wstring& path, DWORD share) {
    // GENERIC_READ plus the given share mode: with share 0 no other open of the file succeeds,
    // with FILE_SHARE_READ others may read it but not write or delete it, which is how the cases
    // make copies work while removals fail.
    return orva::UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
}

// Lines of `want` appear in `traces` in this order (others may come between).
bool AnyStarts(const std::vector<std::string>& traces, const std::string& start) {
    // Despite the comment above, this only reports whether at least one trace line begins with
    // `start`; order is checked separately by InOrder.
    return std::any_of(traces.begin(), traces.end(), [&](const std::string& l) {
        // compare(0, n, start) matches a prefix, so "Move keep update file:" with its colon does
        // not match "Move keep update file back:".
        return l.compare(0, start.size(), start) == 0;
    });
}

// One run: the installation, the user's temporary folder, and what the test
// holds or changes while the run goes.
struct Scene {
    // Paths of the laid installation; some cases rewrite download and package in their lay step.
    Install i;
    // Always ends in a backslash so names can be appended directly, as at the staging path.
    std::wstring temp;     // TEMP of the run, with its backslash
    std::wstring staging;  // temp + "Pathmend_Temp"
    Files package;         // what the updater left
    // Handles kept open to block deletes or reads during the run; the main test clears them right
    // after the run, and some callbacks clear them earlier to let a retry or the next pause
    // succeed.
    std::vector<orva::UniqueFile> held;
    // Trace lines are narrow text, so every expected path goes through this before comparison.
    std::string N(const std::wstring& text) const { return harness::Narrow(text); }
};

// Where the package ends; Tampered: someone changed it while it was staged, so
// it is not checked byte for byte, only that nothing of it was started.
enum class Where { Download, Staging, Tampered };

// One row of the fault table; null callbacks are skipped by RunCase and the main test.
struct FaultCase {
    // Shown through SCOPED_TRACE so a failing expectation names its case.
    const char* what;
    const wchar_t* temp;  // TEMP of the run; null: the test program's own
    // Runs after the package snapshot and Pending, before the run starts.
    std::function<void(Scene&)> lay;
    // Runs while the test build holds the run at its first (0) and second (1) pause.
    std::function<void(Scene&, int)> atPause;
    // Also sets how many boxes must come, checked at the end of RunCase.
    std::vector<int> answers;  // to the Retry/Cancel box; empty: no box may come
    // Called by the box answerer with the index of the box, before the answer is given.
    std::function<void(Scene&, int)> beforeAnswer;
    Where where;
    // Whether setup must have been run from the package's final place; Tampered cases require
    // false.
    bool started;
    // A function because the expected paths depend on the Scene built at run time; checked with
    // InOrder, so other lines may lie between.
    std::function<std::vector<std::string>(const Scene&)> traces;  // in this order
    std::vector<std::string> absent;  // no trace line starts with these
    // Case-specific checks run last, after the common ones.
    std::function<void(const Scene&, const RunResult&)> more;
};

// Leaves no earlier registration with the same display name around, so the one written next is the
// only match.
void ClearRegistrationsOfTheUpdater() {
    // Names are collected first, so deleting subkeys inside the loop does not disturb the
    // enumeration.
    for (const std::wstring& sub : SubkeyNames(kUninstall)) {
        const std::wstring path = std::wstring(kUninstall) + L"\\" + sub;
        // Case-insensitive match of the display name; a subkey without that value yields an empty
        // text and is kept.
        if (_wcsicmp(GetValue(path, L"DisplayName").Text().c_str(), L"ORVA Pathmend") == 0) {
            // Deletes the whole subkey, values and children.
            DeleteTree(path);
        }
    }
}

// The old (pre-3.0.0) build lives in the updater's own folder, as it usually
// does: its removal deletes the whole install root while the package is staged.
void LegacyBuildInPlace(Scene& s) {
    // Registrations come first so only kRegistration describes the old build.
    ClearRegistrationsOfTheUpdater();
    // With the utility folder gone, only the install root holds the old build's files.
    RemoveTree(legacy::UtilityFolder());
    SetString(kRegistration, L"DisplayName", L"ORVA Pathmend");
    SetString(kRegistration, L"DisplayVersion", L"2.9.10");
    // Old executable and library placed in the install root, whose removal the case then observes.
    WriteFileText(s.i.root + L"\\Pathmnd.exe", "old build");
    WriteFileText(s.i.root + L"\\bin\\opm.dll", "old build");
    // The shortcut's folder must exist before MakeShortcut writes into it.
    MakeFolders(legacy::ShortcutFolder());
    legacy::MakeShortcut(legacy::ShortcutFolder() + L"\\ORVA Pathmend.lnk",
                         s.i.root + L"\\Pathmnd.exe");
}

// An earlier run ended (killed) while the package was staged.
void KilledAfterMoveOut(Scene& s) {
    // The gate is set up before the run so the first pause of the test build is caught.
    PauseGate gate;
    // A plain run with default options, so it uses the test program's own TEMP.
    BackgroundRun run(RunOptions{});
    // At the first pause the package has already moved into staging, as the asserts below check.
    ASSERT_TRUE(gate.WaitPaused());
    // Killing here leaves the package only in the staging folder, with nothing moved back.
    run.Kill();
    ::WaitForSingleObject(run.process(), 10000);
    // Precondition of the killed-run cases: the download folder is gone and staging\1234 matches
    // the snapshot exactly.
    ASSERT_FALSE(Exists(s.i.download));
    ASSERT_TRUE(FilesBelow(s.staging + L"\\1234") == s.package);
}

// Read-modify-write: the file keeps its old bytes with `text` added at the end, which is enough to
// change its digest.
void AppendTo(const std::wstring& path, const std::string& text) {
    WriteFileText(path, ReadFileText(path) + text);
}

// Leaves no more than `bytes` free on the drive of `root`.
void FillVolume(const std::wstring& root, ULONGLONG bytes) {
    // Free bytes available to the caller on the volume holding root.
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr));
    // The volume must already have more free space than should be left, or there is nothing to
    // fill.
    ASSERT_GT(free.QuadPart, bytes);
    // The filler is created directly under root; the cases pass "V:\\", giving the V:\filler.bin
    // that TearDown deletes.
    orva::UniqueFile filler(::CreateFileW((root + L"filler.bin").c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(filler.IsValid());
    const std::string block(65536, 'f');
    // Example: 1,000,000 bytes free and bytes = 32,768 give left = 967,232, written as 14 full
    // 65,536-byte blocks (917,504) and a last chunk of 49,728.
    ULONGLONG left = free.QuadPart - bytes;
    while (left > 0) {
        // The last chunk is cut to what is left, so the write never goes past the target.
        const DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(left, block.size()));
        DWORD written = 0;
        // A failing or zero-byte write ends the loop, so a full volume cannot spin it forever.
        if (!::WriteFile(filler.Get(), block.data(), chunk, &written, nullptr) || written == 0) break;
        left -= written;
    }
}

// The security of a file as text: owner and access list.
std::string SecurityText(const std::wstring& path) {
    // The first GetFileSecurityW call with a null buffer only reports the needed size in `size`.
    DWORD size = 0;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    ::GetFileSecurityW(path.c_str(), what, nullptr, 0, &size);
    // At least one byte, so data() points at storage even when the size query returned 0.
    std::vector<BYTE> descriptor(size ? size : 1);
    // A second failure, such as an unreadable file, gives a fixed text that still compares equal
    // on both sides.
    if (!::GetFileSecurityW(path.c_str(), what, descriptor.data(), size, &size)) return "<none>";
    LPWSTR text = nullptr;
    // Renders owner and DACL as SDDL text, so two snapshots can be compared as plain strings.
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                what, &text, nullptr)) {
        return "<none>";
    }
    // Takes ownership of the string the conversion allocated; it is converted below while still
    // alive.
    orva::UniqueLocal owned(text);
    return N(text);
}

// Temporary folder of the link case; the staging path under it is expected to be a link, and the
// canary below it must survive the run unchanged.
const wchar_t kLinkTemp[] = L"C:\\t\\linktemp";
const wchar_t kCanaryFile[] = L"C:\\t\\linktemp\\canary\\keep.txt";
// Global so the link case's lay step and its later check, both captureless lambdas, can share the
// recorded text.
std::string canarySecurity;

// Built anew on each call; each brace group follows FaultCase's field order.
std::vector<FaultCase> Cases() {
    return {
        {"launcher already ended at the first poll: the whole run", nullptr, nullptr, nullptr, {},
         nullptr, Where::Download, true,
         [](const Scene& s) {
             // Normal same-volume run: out to staging, back, then setup from the download folder;
             // no MoveFolder error may show.
             return std::vector<std::string>{
                 "New package path = " + s.N(s.i.package) + "\n",
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {"MoveFolder error!"},
         [](const Scene&, const RunResult& r) {
             // Nobody had to be ended: the launcher ended by itself.
             EXPECT_NE(r.launcherExitCode, 1043u);
         }},

        {"legacy build in the install root: the root comes back, then the package", nullptr,
         LegacyBuildInPlace, nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // The legacy uninstall deletes the install root while the package is staged, so the
             // run must recreate the root before the keep file can move back into it.
             return std::vector<std::string>{
                 "InstallShield based uninstall\n",
                 "Installation folder is gone, creating it again: " + s.N(s.i.root) + "\n",
                 "Move keep update file back: " + s.N(s.staging) + "\\process.xml -> " +
                     s.N(s.i.keep) + "\n",
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {"Failed to"},
         [](const Scene& s, const RunResult&) {
             // The old build's files and its registration are gone, while the keep file still
             // holds its original content.
             EXPECT_FALSE(Exists(s.i.root + L"\\Pathmnd.exe"));
             EXPECT_FALSE(Exists(s.i.root + L"\\bin"));
             EXPECT_EQ(ReadFileText(s.i.keep), "<keep/>");
             EXPECT_FALSE(KeyExists(kRegistration));
         }},

        {"killed run, the updater made a new empty Temp: the staged package comes back",
         nullptr,
         [](Scene& s) {
             // The killed run leaves only the staged copy, then an empty download folder appears.
             KilledAfterMoveOut(s);
             // An empty download folder in place must not stop the staged package from moving
             // back.
             MakeFolders(s.i.download);
         },
         nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // The staged copy moves back first, then the rest of staging is set aside as ".1"
             // instead of being deleted, and then the usual rename follows.
             return std::vector<std::string>{
                 "Staging folder holds the only copy of the package, moving it back: " +
                     s.N(s.staging) + " -> " + s.N(s.i.download) + "\n",
                 "Setting staging folder aside: " + s.N(s.staging) + " -> " + s.N(s.staging) +
                     ".1\n",
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {"Removing stale staging folder"},
         [](const Scene& s, const RunResult&) {
             // What else the staging folder held (the staged keep file) is kept aside.
             EXPECT_EQ(ReadFileText(s.staging + L".1\\process.xml"), "<keep/>");
         }},

        {"killed run, the staged package changed since: neither moved in nor started nor deleted",
         nullptr,
         [](Scene& s) {
             // The package is staged from the killed run and then altered, so it no longer matches
             // what left.
             KilledAfterMoveOut(s);
             // The original text is "new build", as the later check shows.
             AppendTo(s.staging + L"\\1234\\readme.txt", " and more");
         },
         nullptr, {}, nullptr, Where::Tampered, false,
         [](const Scene& s) {
             // Only this line is required; no rename and no move-back may follow.
             return std::vector<std::string>{
                 "Staged package is not the one that left, it stays where it is: " +
                     s.N(s.staging) + "\\1234\n"};
         },
         {"Rename directory", "Staging folder holds the only copy"},
         [](const Scene& s, const RunResult&) {
             // The changed package is left exactly as it was found, not repaired or removed.
             EXPECT_EQ(ReadFileText(s.staging + L"\\1234\\readme.txt"), "new build and more");
             EXPECT_FALSE(Exists(s.i.download));
             // The settings value set before the run stays, as in every case where the run stops
             // early.
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},

        {"stale staging folder while the download folder holds the package: removed", nullptr,
         [](Scene& s) { WriteFileText(s.staging + L"\\5678\\old.txt", "an earlier package"); },
         nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // With the package already in the download folder, an old staging folder is deleted
             // outright.
             return std::vector<std::string>{
                 "Removing stale staging folder: " + s.N(s.staging) + "\n",
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {"Setting staging folder aside"},
         [](const Scene& s, const RunResult&) {
             // Nothing is set aside, and the old folder 5678 does not travel into the download
             // folder.
             EXPECT_FALSE(Exists(s.staging + L".1"));
             EXPECT_FALSE(Exists(s.i.download + L"\\5678"));
         }},

        {"stale staging folder that cannot be removed: set aside, the run goes on", nullptr,
         [](Scene& s) {
             // The held file keeps the stale staging folder from being deleted.
             WriteFileText(s.staging + L"\\5678\\held.txt", "held by another program");
             // FILE_SHARE_READ without delete sharing makes the removal fail.
             s.held.push_back(HoldFile(s.staging + L"\\5678\\held.txt", FILE_SHARE_READ));
         },
         nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // After the failed removal the folder is renamed to ".1", and the staging of this run
             // still proceeds.
             return std::vector<std::string>{
                 "Removing stale staging folder: " + s.N(s.staging) + "\n",
                 "Failed to remove stale staging folder: " + s.N(s.staging) + "\n",
                 "Setting staging folder aside: " + s.N(s.staging) + " -> " + s.N(s.staging) +
                     ".1\n",
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {},
         [](const Scene& s, const RunResult&) {
             // The set-aside folder keeps the held file with its content.
             EXPECT_EQ(ReadFileText(s.staging + L".1\\5678\\held.txt"), "held by another program");
         }},

        {"temporary folder inside the install root: the run stops before moving", L"<root>\\tmp",
         nullptr, nullptr, {}, nullptr, Where::Download, false,
         [](const Scene& s) {
             // "<root>\\tmp" is expanded by TempFor to a folder inside the install root, which the
             // main test creates before the run.
             return std::vector<std::string>{
                 "Staging folder lies inside the installation folder, the run stops: " +
                     s.N(s.staging) + "\n"};
         },
         {"Rename directory"},
         [](const Scene& s, const RunResult&) {
             // The run stops before creating any staging folder.
             EXPECT_FALSE(Exists(s.staging));
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},

        {"temporary folder on a network path: the run stops before moving", L"\\\\orva-host\\temp",
         nullptr, nullptr, {}, nullptr, Where::Download, false,
         [](const Scene&) { return std::vector<std::string>{}; },
         {"Rename directory"},
         [](const Scene&, const RunResult& r) {
             // Only the line's start is checked, so the exact path text in the message does not
             // matter; the empty list above makes InOrder pass trivially.
             EXPECT_TRUE(AnyStarts(r.traces, "Staging folder is not an absolute local path, the "
                                             "run stops: ")) << Join(r.traces);
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},

        {"a file named Pathmend_Temp: never replaced, the run stops", nullptr,
         [](Scene& s) { WriteFileText(s.staging, "a file of the user's"); }, nullptr, {}, nullptr,
         Where::Download, false,
         [](const Scene& s) {
             return std::vector<std::string>{
                 "A file holds the staging folder's name, the run stops: " + s.N(s.staging) +
                     "\n"};
         },
         {"Rename directory"},
         [](const Scene& s, const RunResult&) {
             // A file sitting at the staging path is left untouched, not replaced or deleted.
             EXPECT_EQ(ReadFileText(s.staging), "a file of the user's");
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},

        {"a new Temp in place at the move back: never nested, the package stays staged",
         nullptr, nullptr,
         [](Scene& s, int pause) {
             // While the package is staged, a file is written into the download path, so the move
             // back finds it occupied.
             if (pause == 0) WriteFileText(s.i.download + L"\\new.txt", "the updater's");
         },
         {}, nullptr, Where::Staging, false,
         [](const Scene& s) {
             // The failed rename back is traced, and the package is reported as left in staging
             // instead of being merged into the new folder.
             return std::vector<std::string>{
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "MoveFolder error! code = B7\n", "Failed to rename directory!\n",
                 "The package stays in the staging folder: " + s.N(s.staging) + "\n"};
         },
         {},
         [](const Scene& s, const RunResult&) {
             // The download folder holds only the file written at the pause, with nothing of the
             // package mixed in.
             const Files download = FilesBelow(s.i.download);
             EXPECT_EQ(download, (Files{{L"new.txt", "the updater's"}})) << Describe(download);
         }},

        {"keep file missing: nothing copied, nothing traced", nullptr,
         [](Scene& s) { ::DeleteFileW(s.i.keep.c_str()); }, nullptr, {}, nullptr,
         Where::Download, true,
         [](const Scene& s) {
             // With no keep file, neither the backup nor the move back is traced.
             return std::vector<std::string>{"Root to exec setup.exe: " + s.N(s.i.package) +
                                             "\n"};
         },
         {"Move keep update file", "Failed to"},
         [](const Scene& s, const RunResult&) {
             // No keep file appears, and none is created in the download folder either.
             EXPECT_FALSE(Exists(s.i.keep));
             EXPECT_FALSE(Exists(s.i.download + L"\\process.xml"));
         }},

        {"a process.xml already in the download folder travels back", nullptr,
         [](Scene& s) {
             ::DeleteFileW(s.i.keep.c_str());
             // The download folder carries its own process.xml into staging and back.
             WriteFileText(s.i.download + L"\\process.xml", "<earlier/>");
         },
         nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // The colon in the absent prefix below excludes only the outbound "Move keep update
             // file:" line, not the move back.
             return std::vector<std::string>{
                 "Move keep update file back: " + s.N(s.staging) + "\\process.xml -> " +
                     s.N(s.i.keep) + "\n",
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {"Move keep update file:"},
         [](const Scene& s, const RunResult&) {
             // Both the keep path and the download folder end up holding the earlier content.
             EXPECT_EQ(ReadFileText(s.i.keep), "<earlier/>");
             EXPECT_EQ(ReadFileText(s.i.download + L"\\process.xml"), "<earlier/>");
         }},

        {"both copies of the keep file fail", nullptr,
         [](Scene& s) {
             // Another program holds the keep file through the run; a staged keep
             // file of an earlier run travels out and back with the download folder.
             WriteFileText(s.i.download + L"\\process.xml", "<earlier/>");
             // Share mode 0: every other open of the keep file fails while this handle lives.
             s.held.push_back(HoldFile(s.i.keep, 0));
         },
         nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // The backup and the move back both fail, yet the run continues and setup still runs.
             return std::vector<std::string>{
                 "Move keep update file: " + s.N(s.i.keep) + " -> " + s.N(s.staging) +
                     "\\process.xml\n",
                 "Failed to back keep update file up! err: 0x20\n",
                 "Move keep update file back: " + s.N(s.staging) + "\\process.xml -> " +
                     s.N(s.i.keep) + "\n",
                 "Failed to move keep update file back! err: 0x20\n",
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {},
         [](const Scene& s, const RunResult&) {
             // The held keep file is unchanged, and the download folder's own copy is untouched.
             EXPECT_EQ(ReadFileText(s.i.keep), "<keep/>");
             EXPECT_EQ(ReadFileText(s.i.download + L"\\process.xml"), "<earlier/>");
         }},

        {"a Path without \\Temp\\: the download folder is \\Temp of the current drive", nullptr,
         [](Scene& s) {
             // The run addresses \Temp\<number>; the updater's own folder is not touched.
             ASSERT_FALSE(Exists(kDriveTemp)) << "C:\\Temp must not be there before";
             // The download folder becomes C:\Temp, which the earlier assert requires to be absent
             // beforehand.
             ASSERT_TRUE(::MoveFileW(s.i.download.c_str(), kDriveTemp));
             s.i.download = kDriveTemp;
             // From here on, the main test looks for the package and setup record under
             // C:\Temp\1234.
             s.i.package = s.i.download + L"\\1234";
             // A pending update under the install root's Packages folder makes the run fall back
             // to \Temp on the current drive.
             Pending(s.i.root + L"\\Packages\\1234");
         },
         nullptr, {}, nullptr, Where::Download, true,
         [](const Scene& s) {
             // Traces show the drive-relative "\Temp" instead of a full path.
             return std::vector<std::string>{
                 "New package path = " + s.N(s.i.root) + "\\Packages\\1234\n",
                 "Rename directory : \\Temp -> " + s.N(s.staging),
                 "Trying to rename directory back : " + s.N(s.staging) + " -> \\Temp",
                 "Root to exec setup.exe: \\Temp\\1234\n"};
         },
         {"Move keep update file", "MoveFolder error!"},
         [](const Scene& s, const RunResult&) {
             // The keep file is not moved, and no Temp folder appears under the install root.
             EXPECT_EQ(ReadFileText(s.i.keep), "<keep/>");
             EXPECT_FALSE(Exists(s.i.root + L"\\Temp"));
         }},

        {"another volume: the whole run", kOtherVolumeTemp, nullptr, nullptr, {}, nullptr,
         Where::Download, true,
         [](const Scene& s) {
             // Across volumes the move must finish without the undo line or any MoveFolder error.
             return std::vector<std::string>{
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {"MoveFolder error!", "Move across volumes"}, nullptr},

        {"a file of the package that cannot be read: the box comes before anything moves",
         kOtherVolumeTemp,
         [](Scene& s) { s.held.push_back(HoldFile(s.i.package + L"\\data\\package.bin", 0)); },
         nullptr, {IDCANCEL}, nullptr, Where::Download, false,
         [](const Scene& s) {
             // The read check fails before anything crosses volumes, so the box comes with the
             // package still in the download folder; Cancel then ends the run.
             return std::vector<std::string>{
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Package check: cannot read " + s.N(s.i.package) +
                     "\\data\\package.bin, err: 0x20\n"};
         },
         {"Trying to rename directory back", "MoveFolder error!"},
         [](const Scene&, const RunResult&) {
             // The early stop leaves the settings value in place.
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},

        {"another volume fills up part way: undone before the box, Cancel", kOtherVolumeTemp,
         [](Scene&) { FillVolume(L"V:\\", 32 * 1024); }, nullptr, {IDCANCEL}, nullptr,
         Where::Download, false,
         [](const Scene& s) {
             // With only 32 KiB free on V:, the copy fails part way; the partial copy is removed
             // before the error is reported.
             return std::vector<std::string>{
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Move across volumes undone, the folder stays whole at: " + s.N(s.i.download) +
                     "\n",
                 "MoveFolder error! code = 70\n"};
         },
         {"Trying to rename directory back"},
         [](const Scene&, const RunResult&) {
             // After Cancel the run has stopped, and the settings value stays.
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},

        {"another volume, a file that cannot be deleted: undone before the box, Retry",
         kOtherVolumeTemp,
         [](Scene& s) {
             // The source file can be read and copied but not deleted, so the cross-volume move
             // fails after copying.
             s.held.push_back(HoldFile(s.i.package + L"\\data\\package.bin", FILE_SHARE_READ));
         },
         nullptr, {IDRETRY},
         [](Scene& s, int) {
             // Before the user answers: nothing of the package on the other volume.
             EXPECT_FALSE(Exists(s.staging));
             // Called before Retry is answered: the undo has already restored the package whole
             // and left nothing in staging.
             EXPECT_TRUE(FilesBelow(s.i.package) == s.package);
             // Releasing the handle lets the retried move succeed, so this case expects setup to
             // have run.
             s.held.clear();
         },
         Where::Download, true,
         [](const Scene& s) {
             // The first attempt's undo and error come before the successful round trip and the
             // setup start.
             return std::vector<std::string>{
                 "Rename directory : " + s.N(s.i.download) + " -> " + s.N(s.staging),
                 "Move across volumes undone, the folder stays whole at: " + s.N(s.i.download) +
                     "\n",
                 "MoveFolder error! code = 20\n",
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n"};
         },
         {}, nullptr},

        {"another volume, the move back fails part way: the package stays whole staged",
         kOtherVolumeTemp, nullptr,
         [](Scene& s, int pause) {
             // At the first pause the staged copy is held, so the move back across volumes fails
             // part way.
             if (pause == 0) {
                 s.held.push_back(
                     HoldFile(s.staging + L"\\1234\\data\\package.bin", FILE_SHARE_READ));
             } else {
                 // At the second pause the handle is released, so it no longer blocks anything
                 // after the run.
                 s.held.clear();
             }
         },
         {}, nullptr, Where::Staging, false,
         [](const Scene& s) {
             // The undo now leaves the package whole in staging, and the run reports it stays
             // there.
             return std::vector<std::string>{
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Move across volumes undone, the folder stays whole at: " + s.N(s.staging) +
                     "\n",
                 "MoveFolder error! code = 20\n", "Failed to rename directory!\n",
                 "The package stays in the staging folder: " + s.N(s.staging) + "\n"};
         },
         {}, nullptr},

        {"a file of the staged package changed at the pause: nothing started", nullptr, nullptr,
         [](Scene& s, int pause) {
             // A small edit to a staged file changes its digest without changing the file count.
             if (pause == 0) AppendTo(s.staging + L"\\1234\\data\\lang\\en.ini", "x=1\r\n");
         },
         {}, nullptr, Where::Tampered, false,
         [](const Scene& s) {
             // The digest check comes after the "Root to exec" trace, so the path is traced but
             // nothing is launched.
             return std::vector<std::string>{
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Root to exec setup.exe: " + s.N(s.i.package) + "\n",
                 "Package is not the one that left, nothing started: changed: data\\lang\\en.ini\n"};
         },
         {}, nullptr},

        {"another volume, a file of the copy changed at the pause: nothing started",
         kOtherVolumeTemp, nullptr,
         [](Scene& s, int pause) {
             // The edit hits the copy on V:, so the comparison on return catches it.
             if (pause == 0) AppendTo(s.staging + L"\\1234\\readme.txt", "!");
         },
         {}, nullptr, Where::Tampered, false,
         [](const Scene&) {
             // The report names the changed file relative to the package root.
             return std::vector<std::string>{
                 "Package is not the one that left, nothing started: changed: readme.txt\n"};
         },
         {}, nullptr},

        {"the staging folder swapped at the pause: the stand-in is never started", nullptr,
         nullptr,
         [](Scene& s, int pause) {
             // Only the first pause is used; the second passes untouched.
             if (pause != 0) return;
             // The real staging folder is moved aside to ".mine", which TearDown removes.
             ASSERT_TRUE(::MoveFileW(s.staging.c_str(), (s.staging + L".mine").c_str()));
             // The new folder holds only a setup.exe copied from the stub, so the comparison
             // reports every other file as missing.
             MakeFolders(s.staging + L"\\1234");
             ::CopyFileW(BinPath(L"stub.exe").c_str(), (s.staging + L"\\1234\\setup.exe").c_str(),
                         FALSE);
         },
         {}, nullptr, Where::Tampered, false,
         [](const Scene& s) {
             // The first missing file reported is data\lang\en.ini; nothing is started.
             return std::vector<std::string>{
                 "Trying to rename directory back : " + s.N(s.staging) + " -> " +
                     s.N(s.i.download),
                 "Package is not the one that left, nothing started: missing: data\\lang\\en.ini\n"};
         },
         {},
         [](const Scene& s, const RunResult&) {
             // The real package, set aside by the other program, is as it left.
             EXPECT_TRUE(FilesBelow(s.staging + L".mine\\1234") == s.package);
         }},

        {"a link at the staging path: the run stops, the canary behind it untouched", kLinkTemp,
         [](Scene&) { canarySecurity = SecurityText(kCanaryFile); }, nullptr, {}, nullptr,
         Where::Download, false,
         [](const Scene& s) {
             return std::vector<std::string>{"Staging folder is a link, the run stops: " +
                                             s.N(s.staging) + "\n"};
         },
         {"Rename directory", "Removing stale", "Setting staging folder aside"},
         [](const Scene&, const RunResult&) {
             // The canary folder holds exactly its one file, with the same content as before.
             const Files canary = FilesBelow(L"C:\\t\\linktemp\\canary");
             EXPECT_TRUE(canary == (Files{{L"keep.txt", "canary\n"}}))
                 << Describe(canary);
             // The read-only attribute is still set.
             EXPECT_NE(::GetFileAttributesW(kCanaryFile) & FILE_ATTRIBUTE_READONLY, 0u);
             // Owner and DACL match the text recorded before the run.
             EXPECT_EQ(SecurityText(kCanaryFile), canarySecurity);
             EXPECT_TRUE(GetValue(kSettings, L"Obsolete").present);
         }},
    };
}

// Fixture whose TearDown doubles as cleanup before each case, since all cases share one TEST_F.
class StagingFaults : public RunTest {
protected:
    void TearDown() override {
        // Both temps the cases use, the user's own and the one on V:; each ends in a backslash.
        for (const std::wstring& temp : {UserTemp(), std::wstring(L"V:\\temp\\")}) {
            RemoveTree(temp + L"Pathmend_Temp");
            RemoveTree(temp + L"Pathmend_Temp.mine");
            // Set-aside folders ".1" to ".3" are removed.
            for (int n = 1; n <= 3; ++n) {
                RemoveTree(temp + L"Pathmend_Temp." + std::to_wstring(n));
            }
        }
        ::DeleteFileW(L"V:\\filler.bin");
        DeleteTree(kRegistration);
        DeleteTree(kOwnKey);
        RemoveTree(legacy::UtilityFolder());
        // Left by the drive-relative \Temp case.
        RemoveTree(kDriveTemp);
        // The base teardown runs last, after this fixture's cleanup.
        RunTest::TearDown();
    }
};

// Returns the case's TEMP with a trailing backslash, e.g. "V:\\temp" becomes "V:\\temp\\".
std::wstring TempFor(const FaultCase& c, const Install& i) {
    // A null temp means the test program's own temp, used as returned.
    if (!c.temp) return UserTemp();
    std::wstring temp = c.temp;
    const std::wstring root = L"<root>";
    // Only a leading "<root>" is replaced, e.g. "<root>\\tmp" becomes the install root plus
    // "\\tmp".
    if (temp.compare(0, root.size(), root) == 0) temp = i.root + temp.substr(root.size());
    return temp + L"\\";
}

// Runs the build once for a case and checks that exactly the expected number of boxes came.
RunResult RunCase(const FaultCase& c, Scene& s) {
    RunOptions options;
    // TEMP and TMP are both set, without the trailing backslash the Scene keeps.
    if (c.temp) options.env = {L"TEMP=" + s.temp.substr(0, s.temp.size() - 1),
                               L"TMP=" + s.temp.substr(0, s.temp.size() - 1)};
    // With no answers listed, a surprise box is still cancelled, and the count check below then
    // fails the case.
    BoxAnswerer boxes(kCaption, c.answers.empty() ? std::vector<int>{IDCANCEL} : c.answers,
                      [&](int index) {
                          // Gives the case a look at the disk while the box is open.
                          if (c.beforeAnswer) c.beforeAnswer(s, index);
                      });
    RunResult r;
    if (c.atPause) {
        // The gate is set up before the background run starts, so the first pause is caught.
        PauseGate gate;
        BackgroundRun run(options);
        // The test build pauses exactly twice; each pause waits for the gate, runs the callback,
        // then resumes.
        for (int pause = 0; pause < 2; ++pause) {
            EXPECT_TRUE(gate.WaitPaused()) << "pause " << pause;
            c.atPause(s, pause);
            gate.Resume();
        }
        r = run.Finish();
    } else {
        // Without pause callbacks the run goes straight through the launcher.
        r = RunThroughLauncher(options);
    }
    // Checked after the run, so a missing box and an extra box both fail.
    EXPECT_EQ(boxes.Count(), static_cast<int>(c.answers.size()));
    return r;
}

}  // namespace

TEST_F(StagingFaults, PackageEndsWholeInOnePlace) {
    for (const FaultCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // Cleans up after the previous case, and before the first case too.
        TearDown();
        Scene s;
        s.i = Lay(L"staging");
        FillPackage(s.i.package);
        // TempFor needs s.i.root, so it runs after Lay.
        s.temp = TempFor(c, s.i);
        // A temp inside the install root does not exist after Lay and is created here; other temps
        // are expected to exist already.
        if (c.temp && std::wstring(c.temp).find(L"<root>") == 0) MakeFolders(s.temp);
        s.staging = s.temp + L"Pathmend_Temp";
        // The snapshot every later comparison with s.package uses, taken before any lay step
        // changes things.
        s.package = FilesBelow(s.i.package);
        Pending(s.i.package);
        // A value the run removes when it goes on normally; cases that stop early check it is
        // still present.
        SetString(kSettings, L"Obsolete", L"dropped by the rewrite");
        // The lay step runs last, so it can change or replace anything set up above.
        if (c.lay) c.lay(s);

        const DWORD start = ::GetTickCount();
        const RunResult r = RunCase(c, s);
        // Unsigned subtraction stays right across a wrap of GetTickCount.
        const DWORD took = ::GetTickCount() - start;
        // Handles are released before the checks, so the checks can read and compare the files
        // freely.
        s.held.clear();
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0u);
        // Each case, boxes and pauses included, must finish within 8 s.
        EXPECT_LT(took, 8000u);

        if (c.where == Where::Tampered) {
            // Nothing was started, from wherever the package or its stand-in is.
            EXPECT_FALSE(c.started);
            // Neither the package's place nor the staging copy may hold a setup record.
            EXPECT_FALSE(Exists(s.i.package + L"\\setup.exe.record.txt")) << Join(r.traces);
            EXPECT_FALSE(Exists(s.staging + L"\\1234\\setup.exe.record.txt"));
            // The digest check, not a failed move back, is what kept setup from running.
            EXPECT_FALSE(AnyStarts(r.traces, "Failed to rename directory!")) << Join(r.traces);
        } else {
            const bool down = c.where == Where::Download;
            // Staging cases expect the package in staging\1234 and nothing at the download path;
            // Download cases expect the reverse.
            const std::wstring here = down ? s.i.package : s.staging + L"\\1234";
            const std::wstring there = down ? s.staging + L"\\1234" : s.i.package;
            EXPECT_TRUE(WholeAt(here, s.package));
            EXPECT_FALSE(Exists(there)) << N(there);
            // A started case checks the record with ExistsWithin, and a case not started checks
            // with Exists that there is none.
            EXPECT_EQ(c.started ? ExistsWithin(here + L"\\setup.exe.record.txt")
                                : Exists(here + L"\\setup.exe.record.txt"),
                      c.started)
                << Join(r.traces);
            if (c.started) {
                // Setup was started with these switches.
                EXPECT_NE(SetupRecord(here).find("/qn /norestart"), std::string::npos);
            }
        }

        // Extra trace lines between the expected ones are allowed.
        EXPECT_TRUE(InOrder(r.traces, c.traces(s)));
        // Each entry is a prefix that no trace line may start with.
        for (const std::string& start : c.absent) {
            EXPECT_FALSE(AnyStarts(r.traces, start)) << start << "\n" << Join(r.traces);
        }
        if (c.more) c.more(s, r);
    }
}

// From the creation of a process to its end.
DWORD LifetimeMs(HANDLE process) {
    // FILETIME counts 100 ns units, so dividing the difference by 10,000 gives ms; e.g. 15,000,000
    // ticks between creation and end give 1,500 ms.
    FILETIME created, exited, kernel, user;
    // MAXDWORD signals that the times could not be read.
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return MAXDWORD;
    const auto ticks = [](const FILETIME& t) {
        // Joins the two 32-bit halves into one 64-bit tick count.
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<DWORD>((ticks(exited) - ticks(created)) / 10000);
}

// Lays out a package of 5,000 files in 50 folders.
void FillManyFiles(const std::wstring& package) {
    // 50 folders × 100 files = 5,000 files, plus the 50 folders themselves.
    for (int folder = 0; folder < 50; ++folder) {
        const std::wstring base = package + L"\\f" + std::to_wstring(folder);
        MakeFolders(base);
        for (int file = 0; file < 100; ++file) {
            // Each file holds folder*100+file as text, e.g. folder 3 file 7 holds "307", so no two
            // files have the same content.
            WriteFileText(base + L"\\" + std::to_wstring(file) + L".dat",
                          std::to_string(folder * 100 + file));
        }
    }
}

// What the package check costs on a package: two digests and the admin-only
// reset, as the run does them, on a copy of its own.
DWORD PackageCheckMs(const std::wstring& package) {
    // Times the whole sequence, both digests and the access reset, with GetTickCount.
    const DWORD start = ::GetTickCount();
    PackageDigest before, after;
    EXPECT_TRUE(TakePackageDigest(package.c_str(), before));
    // The access reset falls between the two digests, as in a run.
    EXPECT_TRUE(MakeAdminOnly(package.c_str()));
    EXPECT_TRUE(TakePackageDigest(package.c_str(), after));
    // The reset must not change anything the digest covers, so the two digests show no difference.
    EXPECT_TRUE(DescribeDifference(before, after).empty());
    return ::GetTickCount() - start;
}

// One run of the test build with a pending self-update of the package: the
// process's time from creation to end, less its two pauses (100 ms each here).
DWORD RunBeyondPausesMs(const Install& i) {
    // Marks the package as the pending self-update, so the run stages and starts it.
    Pending(i.package);
    BackgroundRun run(RunOptions{});
    // A run without a gate runs through its pauses without a hold.
    const RunResult r = run.Finish();
    EXPECT_FALSE(r.timedOut);
    // Setup really ran, so the time includes the whole staging round trip.
    EXPECT_NE(SetupRecord(i.package).find("/qn /norestart"), std::string::npos);
    // Subtracts the two 100 ms pauses from the process's lifetime.
    return LifetimeMs(run.process()) - 200;
}

// A package of 5,000 files on the volume of the install root. What the files
// add to a run (against a run with a two-file package, which bears the same
// start-up and fixed costs) beyond the package check stays under 0.5 s. The
// check reads every file twice and resets the access of every entry once; under
// Wine each of these costs most of a millisecond per file, so it is measured on
// a copy of its own and reported beside the run.
TEST_F(StagingFaults, FiveThousandFilesCostTheRunUnderHalfASecondBesideTheCheck) {
    // Baseline: a run with a two-file package bears the same fixed costs as the large one.
    const DWORD small = RunBeyondPausesMs(Lay(L"few"));
    const Install i = Lay(L"many");
    FillManyFiles(i.package);
    const Files before = FilesBelow(i.package);
    // 5,000 files and 50 folders from FillManyFiles, plus the two entries of the default package.
    ASSERT_EQ(before.size(), 5000u + 50u + 2u);  // files, folders, setup.exe, payload.txt
    const DWORD total = RunBeyondPausesMs(i);
    // The run leaves all 5,052 entries as they were.
    EXPECT_TRUE(FilesBelow(i.package) == before);

    // A separate copy, so the check is timed on its own, apart from the run.
    const std::wstring copy = FreshWorkDir(L"many-check") + L"\\1234";
    FillManyFiles(copy);
    const DWORD check = PackageCheckMs(copy);
    // Both differences are clamped at 0, so timing noise cannot wrap the unsigned values; e.g.
    // small 900, total 4,200 and check 3,000 give added 3,300 and staging 300, which passes.
    const DWORD added = total > small ? total - small : 0;
    const DWORD staging = added > check ? added - check : 0;
    // Prints the raw figures beside the result, with the values cast to match %lu.
    std::printf("run beyond its pauses: 2 files %lu ms, 5,000 files %lu ms; package check of "
                "5,000 files %lu ms; the rest of what they add %lu ms\n",
                static_cast<unsigned long>(small), static_cast<unsigned long>(total),
                static_cast<unsigned long>(check), static_cast<unsigned long>(staging));
    EXPECT_LT(staging, 500u);
}
