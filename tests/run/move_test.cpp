// Moving the download folder out and back: failures, the Retry/Cancel box, and
// staging folders left by an earlier run.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_fixture.h"

using namespace harness;
using namespace runfx;

namespace {

const wchar_t kCaption[] = L"ORVA Pathmend";
const wchar_t kMoveOutText[] =
    L"The folder might be in use by another program.\nPlease check it and try again!\n"
    L"If issue is still there, please reboot your system and try again!";

int CountStarting(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, start.size(), start) == 0;
    }));
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Opens a folder the way another program holding it would: no sharing.
orva::UniqueFile HoldFolder(const std::wstring& path) {
    return orva::UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

// The staging folder lies on a drive that does not exist: the move fails, the box
// asks, Cancel ends the run with nothing changed.
TEST_F(RunTest, MoveOutFailsCancelChangesNothing) {
    const Install i = Lay(L"cancel");
    const Files package = LayWholePackage(i);
    Pending(i.package);
    SetDword(kSettings, L"Day", 4);
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    RunOptions options;
    options.env = {L"TEMP=Q:\\nowhere", L"TMP=Q:\\nowhere"};
    const RunResult r = RunThroughLauncher(options);

    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Seen()[0].text, kMoveOutText);
    ASSERT_GE(r.traces.size(), 2u);
    EXPECT_EQ(r.traces[r.traces.size() - 2],
              "Rename directory : " + N(i.download) + " -> Q:\\nowhere\\Pathmend_Temp");
    EXPECT_EQ(r.traces.back(), "MoveFolder error! code = 4C7\n");
    EXPECT_TRUE(WholeAt(i.package, package));
    EXPECT_EQ(GetValue(kSettings, L"Day").Number(), 4u);
    EXPECT_EQ(GetValue(kSettings, L"Day").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_FALSE(Exists(i.package + L"\\setup.exe.record.txt"));
}

// A box that cannot be shown answers neither Retry nor Cancel: the run must
// not retry the move without anyone asked, and ends as on Cancel.
TEST_F(RunTest, MoveOutBoxThatCannotBeShownCountsAsCancel) {
    const Install i = Lay(L"nobox");
    const Files package = LayWholePackage(i);
    Pending(i.package);
    RunOptions options;
    options.exe = L"Renovex_nobox.exe";
    options.env = {L"TEMP=Q:\\nowhere", L"TMP=Q:\\nowhere"};
    options.timeoutMs = 20000;
    const RunResult r = RunThroughLauncher(options);

    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(CountStarting(r.traces, "MoveFolder error! code = "), 1);
    EXPECT_EQ(r.traces.back(), "MoveFolder error! code = 4C7\n");
    EXPECT_TRUE(WholeAt(i.package, package));
    EXPECT_EQ(GetValue(kSettings, L"Path").Text(), i.package);
}

// Another program holds the download folder: each failed attempt is traced and
// asked about; Retry after the folder is freed goes on with the run.
TEST_F(RunTest, MoveOutRetryAfterTheFolderIsFreed) {
    const Install i = Lay(L"retry");
    const Files package = LayWholePackage(i);
    Pending(i.package);
    orva::UniqueFile held = HoldFolder(i.download);
    ASSERT_TRUE(held.IsValid());
    BoxAnswerer boxes(kCaption, {IDRETRY, IDRETRY}, [&](int index) {
        if (index == 1) held.Reset();
    });
    const RunResult r = RunThroughLauncher(RunOptions{});

    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(boxes.Count(), 2);
    EXPECT_EQ(CountStarting(r.traces, "MoveFolder error! code = "), 2) << Join(r.traces);
    EXPECT_EQ(CountStarting(r.traces, "Rename directory : "), 1);
    EXPECT_TRUE(Has(r.traces, "Root to exec setup.exe: " + N(i.package) + "\n"));
    EXPECT_NE(SetupRecord(i.package).find("/qn /norestart"), std::string::npos);
    EXPECT_FALSE(Exists(Staging()));
    EXPECT_TRUE(WholeAt(i.package, package));
}

// The staging folder cannot be moved back: traced, no box, the settings are still
// rewritten, and no setup.exe is started from a package folder that is not there.
TEST_F(RunTest, MoveBackFailsStillRewritesSettings) {
    const Install i = Lay(L"moveback");
    const Files package = LayWholePackage(i);
    Pending(i.package);
    SetString(kSettings, L"Obsolete", L"x");
    PauseGate gate;
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    BackgroundRun run(RunOptions{});
    ASSERT_TRUE(gate.WaitPaused());
    orva::UniqueFile held = HoldFolder(Staging());
    ASSERT_TRUE(held.IsValid());
    gate.Resume();
    ASSERT_TRUE(gate.WaitPaused());
    held.Reset();
    gate.Resume();
    const RunResult r = run.Finish();

    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(boxes.Count(), 0);
    const auto back = std::find(r.traces.begin(), r.traces.end(),
                                "Trying to rename directory back : " + N(Staging()) + " -> " +
                                    N(i.download));
    ASSERT_NE(back, r.traces.end()) << Join(r.traces);
    ASSERT_LT(back + 2, r.traces.end());
    EXPECT_EQ(*(back + 1), "MoveFolder error! code = AA\n");
    EXPECT_EQ(*(back + 2), "Failed to rename directory!\n");
    EXPECT_EQ(GetValue(kSettings, L"Path").Text(), i.package);
    EXPECT_FALSE(GetValue(kSettings, L"Obsolete").present);
    EXPECT_TRUE(WholeAt(Staging() + L"\\1234", package));
    EXPECT_EQ(r.traces.back(),
              "No setup.exe in the package folder, nothing started: " + N(i.package) +
                  "\\setup.exe\n");
    EXPECT_FALSE(Exists(Staging() + L"\\1234\\setup.exe.record.txt"));
}

// A staging folder from an earlier run while the download folder is there: it is
// removed first, so the download folder never lands inside it.
TEST_F(RunTest, StaleStagingFolderIsRemovedFirst) {
    const Install i = Lay(L"stale");
    const Files package = LayWholePackage(i);
    Pending(i.package);
    WriteFileText(Staging() + L"\\old\\junk.txt", "junk");
    const RunResult r = RunThroughLauncher(RunOptions{});

    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(Has(r.traces, "Removing stale staging folder: " + N(Staging()) + "\n"));
    EXPECT_TRUE(WholeAt(i.package, package));
    EXPECT_FALSE(Exists(i.download + L"\\old"));
    EXPECT_FALSE(Exists(i.download + L"\\Temp"));
    EXPECT_FALSE(Exists(Staging()));
    EXPECT_NE(SetupRecord(i.package).find("/qn /norestart"), std::string::npos);
}

// A run killed right after the move out leaves the only copy of the package in the
// staging folder; the next run moves it back first and completes.
TEST_F(RunTest, KilledRunIsRecoveredByTheNextRun) {
    const Install i = Lay(L"killed");
    const Files package = LayWholePackage(i);
    Pending(i.package);
    {
        PauseGate gate;
        BackgroundRun run(RunOptions{});
        ASSERT_TRUE(gate.WaitPaused());
        run.Kill();
    }
    ASSERT_FALSE(Exists(i.download));
    ASSERT_TRUE(WholeAt(Staging() + L"\\1234", package));

    const RunResult r = RunThroughLauncher(RunOptions{});
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(Has(r.traces, "Staging folder holds the only copy of the package, moving it back: " +
                                  N(Staging()) + " -> " + N(i.download) + "\n"))
        << Join(r.traces);
    EXPECT_TRUE(WholeAt(i.package, package));
    EXPECT_FALSE(Exists(Staging()));
    EXPECT_NE(SetupRecord(i.package).find("/qn /norestart"), std::string::npos);
}
