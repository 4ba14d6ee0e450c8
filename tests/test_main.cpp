// Entry of the test programs that run under Wine: the trace monitor runs for the
// whole program, since a session can have only one.
#include <gtest/gtest.h>

#include "harness/harness.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!harness::DbwinMonitor::Instance().Start()) {
        fprintf(stderr, "cannot start the trace monitor\n");
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    harness::DbwinMonitor::Instance().Stop();
    return result;
}
