// The launcher's id as the system records it, and the failure value when it
// cannot be learned.
#include <gtest/gtest.h>

#include <chrono>

#include "../../renovex/launcher_wait.h"
#include "removal/removal_helpers.h"
#include "removal/standins.h"

using namespace removal;

// With the real query the id must not be -1 and must match the parent that a process snapshot
// lists for this process.
TEST(LauncherId, IsTheCreatorRecordedBySystem) {
    standin::processQuery = standin::ProcessQuery::Real;
    const DWORD parent = GetParentProcessId();
    EXPECT_NE(parent, static_cast<DWORD>(-1));
    EXPECT_EQ(parent, ListedParentOf(::GetCurrentProcessId()));
}

TEST(LauncherId, FailedQueryGivesMinusOneAndNoWait) {
    for (standin::ProcessQuery mode : {standin::ProcessQuery::Missing, standin::ProcessQuery::Failing}) {
        standin::processQuery = mode;
        EXPECT_EQ(GetParentProcessId(), static_cast<DWORD>(-1));
        const auto start = std::chrono::steady_clock::now();
        WaitForLauncher();
        EXPECT_LT(SecondsSince(start), 0.1);
    }
    // The mode is shared by every test in this process, so it goes back to the real query.
    standin::processQuery = standin::ProcessQuery::Real;
}
