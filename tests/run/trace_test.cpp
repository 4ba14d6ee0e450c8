/*
 * Checks that bounded wide formatting cuts and terminates, and that a launcher run with no
 * settings key stops early.
 */
#include <gtest/gtest.h>

#include "../../common/bounded_format.h"
#include "harness/harness.h"

using namespace harness;

TEST(BoundedFormat, CutsAndTerminates) {
    wchar_t buf[8];
    EXPECT_TRUE(orva::FormatBounded(buf, 8, L"%s=%d", L"ab", -12));
    EXPECT_STREQ(buf, L"ab=-12");
    // "ABCDEF-" already takes 7 of the 8 slots plus the terminator, so the number is dropped and
    // the call returns false.
    EXPECT_FALSE(orva::FormatBounded(buf, 8, L"%X-%u", 0xABCDEFu, 4000000000u));
    EXPECT_STREQ(buf, L"ABCDEF-");
}

TEST(Run, NoSettingsKeyStopsAtOnce) {
    // Removing the key first makes the expected trace end right after KeepPreviousSetting.
    DeleteTree(L"SOFTWARE\\Orva\\ORVA Pathmend");
    RunResult r = RunThroughLauncher(RunOptions{});
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(Join(r.traces), "CRenovexApp::InitInstance() #2\n|Enter KeepPreviousSetting\n|");
}
