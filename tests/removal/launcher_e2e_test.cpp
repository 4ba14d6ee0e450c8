// Renovex waits for the program that started it, through the stand-in launcher.
#include <gtest/gtest.h>

#include <chrono>

#include "removal/removal_helpers.h"

using namespace harness;
using namespace removal;

namespace {

const char kAfterWait[] = "New package path = ";
const char kLastStep[] = "Root to exec setup.exe: ";

class LauncherWait : public ::testing::Test {
protected:
    void SetUp() override {
        UninstallTestProduct();
        DeleteTree(kSettingsKey);
        RemoveStagingFolders();
        root_ = PendingUpdate(L"launcher");
    }
    void TearDown() override {
        DeleteTree(kSettingsKey);
        RemoveStagingFolders();
    }
    std::wstring root_;
};

}  // namespace

TEST_F(LauncherWait, LauncherGoneIsNotWaitedFor) {
    RunOptions options;
    options.launcher = LauncherMode::Gone;
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunThroughLauncher(options);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.launcherExitCode, 0u);  // ended by itself, not by Renovex
    EXPECT_TRUE(HasTracePrefix(r.traces, kLastStep));
    EXPECT_LT(SecondsSince(start), 5.0);
}

// The wait ends at the first poll after the launcher's end: within 100 ms of it,
// plus what Wine takes to pass the trace on.
TEST_F(LauncherWait, LauncherEndingAfterThreeSecondsIsWaitedForNotEnded) {
    RunOptions options;
    options.launcher = LauncherMode::Seconds;
    options.seconds = 3;
    BackgroundRun run(options);
    ASSERT_NE(run.launcher(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::WaitForSingleObject(run.launcher(), 10000), WAIT_OBJECT_0);
    const double launcherEnded = SecondsSince(start);
    EXPECT_FALSE(HasTracePrefix(StripPrefix(DbwinMonitor::Instance().Messages(run.pid())),
                                kAfterWait));
    ASSERT_TRUE(WaitForTrace(run.pid(), kAfterWait, 5000));
    const double waitEnded = SecondsSince(start);
    EXPECT_GT(launcherEnded, 2.5);
    EXPECT_LT(waitEnded - launcherEnded, 0.35);
    const RunResult r = run.Finish();
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.launcherExitCode, 0u);
    EXPECT_TRUE(HasTracePrefix(r.traces, kLastStep));
}

// The shipped program: about ten seconds of polls, then the launcher is ended
// with 1043 and the run goes on at once (its two pauses of 10 s follow).
TEST_F(LauncherWait, ShippedRenovexEndsLauncherRunningOnAfterTenSeconds) {
    RunOptions options;
    options.exe = L"Renovex.exe";
    options.launcher = LauncherMode::Never;
    BackgroundRun run(options);
    ASSERT_NE(run.launcher(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForTrace(run.pid(), kAfterWait, 20000));
    const double waited = SecondsSince(start);
    EXPECT_GT(waited, 9.8);
    EXPECT_LT(waited, 12.5);
    EXPECT_EQ(WaitExit(run.launcher(), 1000), 1043u);
    const RunResult r = run.Finish(60000);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.launcherExitCode, 1043u);
    EXPECT_TRUE(HasTracePrefix(r.traces, kLastStep));
    EXPECT_GT(SecondsSince(start), 29.5);  // the shipped pauses of 10 s each
}

// The launcher's id is handed to a process started after Renovex: that process
// is neither waited for nor ended.
TEST_F(LauncherWait, ReusedLauncherIdIsNotWaitedForNorEnded) {
    const std::wstring folder = FreshWorkDir(L"reuse");
    const std::wstring program = CopyStub(folder, L"reuser.exe");
    Started holder;  // the process that gets the launcher's old id
    RunOptions options;
    options.launcher = LauncherMode::Gone;
    options.whileSuspended = [&](DWORD launcherPid) {
        for (int spawn = 0; spawn < 1500 && !holder.process; ++spawn) {
            Started p = Start(L"\"" + program + L"\" sleep never", folder, {}, nullptr,
                              CREATE_SUSPENDED);
            if (!p.process) continue;
            if (p.pid == launcherPid) {
                ::ResumeThread(p.thread.Get());
                holder = std::move(p);
            } else {
                ::TerminateProcess(p.process.Get(), 0);
                WaitExit(p.process.Get(), 5000);
            }
        }
    };
    const auto start = std::chrono::steady_clock::now();
    BackgroundRun run(options);
    ASSERT_TRUE(holder.process) << "no process got the launcher's id";
    const double reused = SecondsSince(start);
    const RunResult r = run.Finish();
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(HasTracePrefix(r.traces, kLastStep));
    EXPECT_LT(SecondsSince(start) - reused, 5.0);  // no ten seconds of polls
    EXPECT_EQ(WaitExit(holder.process.Get(), 0), STILL_ACTIVE);  // not ended
    ::TerminateProcess(holder.process.Get(), 0);
}
