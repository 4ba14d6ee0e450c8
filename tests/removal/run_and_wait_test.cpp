// The silent installer runner with the test build's limit of 30 cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../renovex/app.h"
#include "removal/message_window.h"
#include "removal/removal_helpers.h"
#include "removal/standins.h"

using namespace harness;
using namespace removal;

namespace {

class RunAndWaitFast : public ::testing::Test {
protected:
    void SetUp() override { folder_ = FreshWorkDir(L"runandwait"); }

    std::wstring Program(const std::wstring& name) { return CopyStub(folder_, name); }

    CRenovexApp app_;
    std::wstring folder_;
};

}  // namespace

// Under Wine no program starts and ends within the first 100 ms wait, so the
// start hands back a program that has already ended (the stand-in start); it
// also shows what the shell is asked for.
TEST_F(RunAndWaitFast, ProgramEndedWithinFirstWaitHandlesNoMessage) {
    Started ended = Start(L"\"" + BinPath(L"stub.exe") + L"\" exit 5");
    ASSERT_EQ(WaitExit(ended.process.Get(), 10000), 5u);
    standin::startedProcess = ended.process.Get();
    CountingWindow window;
    window.Post();
    const auto start = std::chrono::steady_clock::now();
    const int result = app_.RunAndWait(L"C:\\windows\\system32", L"C:\\windows\\system32\\msiexec.exe",
                                       L"/uninstall {X} /qn /norestart");
    const double seconds = SecondsSince(start);
    standin::startedProcess = nullptr;
    EXPECT_EQ(result, 1);
    EXPECT_LT(seconds, 0.1);
    EXPECT_EQ(window.count(), 0);
    EXPECT_TRUE(window.PingQueued());
    const standin::StartRequest& r = standin::lastStart;
    EXPECT_EQ(r.mask, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
    EXPECT_EQ(r.verb, L"open");
    EXPECT_EQ(r.file, L"C:\\windows\\system32\\msiexec.exe");
    EXPECT_EQ(r.parameters, L"/uninstall {X} /qn /norestart");
    EXPECT_EQ(r.folder, L"C:\\windows\\system32");
    EXPECT_EQ(r.show, SW_HIDE);
}

TEST_F(RunAndWaitFast, FileThatCannotStartReturnsWithoutWaiting) {
    const std::wstring missing = folder_ + L"\\missing.exe";
    CountingWindow window;
    window.Post();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app_.RunAndWait(folder_.c_str(), missing.c_str(), L"/qn"), 1);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(window.count(), 0);
    EXPECT_TRUE(window.PingQueued());
}

// 30 cycles after the first wait: 31 waits of 100 ms, then the program is ended
// with exit code 0; the queue is served all the while.
TEST_F(RunAndWaitFast, ProgramNeverEndingIsEndedAtTheLimit) {
    const std::wstring program = Program(L"rw_never.exe");
    CountingWindow window;
    window.Post();
    window.StartPinging();
    orva::UniqueHandle watched;
    std::thread watcher = WatchForProcess(L"rw_never.exe", &watched);
    const auto start = std::chrono::steady_clock::now();
    const int result = app_.RunAndWait(folder_.c_str(), program.c_str(), L"sleep never");
    const double seconds = SecondsSince(start);
    window.StopPinging();
    watcher.join();
    EXPECT_EQ(result, 0);
    EXPECT_GE(seconds, 3.0);
    EXPECT_LT(seconds, 5.0);
    ASSERT_TRUE(watched);
    EXPECT_EQ(WaitExit(watched.Get(), 5000), 0u);
    EXPECT_GE(window.count(), 20);  // the ping posted before the call, then one per 50 ms
}
