// The silent installer runner with the shipped limit of 600 cycles (about a minute).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../renovex/app.h"
#include "removal/message_window.h"
#include "removal/removal_helpers.h"

using namespace harness;
using namespace removal;

TEST(RunAndWaitShipped, ProgramRunningThreeSecondsIsWaitedForAndServed) {
    const std::wstring folder = FreshWorkDir(L"runandwait_shipped");
    const std::wstring program = CopyStub(folder, L"rw_three.exe");
    CRenovexApp app;
    CountingWindow window;
    // A message queued before the call and dispatched once, with none left, shows the wait served
    // this thread's queue.
    window.Post();
    const auto start = std::chrono::steady_clock::now();
    // RunAndWait gives 1 when the program ends by itself, here after its three seconds.
    EXPECT_EQ(app.RunAndWait(folder.c_str(), program.c_str(), L"sleep 3"), 1);
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 3.0);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(window.count(), 1);  // the message queued before the call
    EXPECT_FALSE(window.PingQueued());
}

TEST(RunAndWaitShipped, ProgramNeverEndingIsEndedAfterAMinute) {
    const std::wstring folder = FreshWorkDir(L"runandwait_shipped");
    const std::wstring program = CopyStub(folder, L"rw_forever.exe");
    CRenovexApp app;
    orva::UniqueHandle watched;
    // A watcher thread opens the program by name while the call runs; it is joined before the
    // handle is read.
    std::thread watcher = WatchForProcess(L"rw_forever.exe", &watched);
    const auto start = std::chrono::steady_clock::now();
    const int result = app.RunAndWait(folder.c_str(), program.c_str(), L"sleep never");
    const double seconds = SecondsSince(start);
    watcher.join();
    EXPECT_EQ(result, 0);
    // The shipped limit ends the wait after about 60 s with result 0, and the program then ends
    // with 0.
    EXPECT_GE(seconds, 60.0);
    EXPECT_LT(seconds, 66.0);
    ASSERT_TRUE(watched);
    EXPECT_EQ(WaitExit(watched.Get(), 5000), 0u);
}
