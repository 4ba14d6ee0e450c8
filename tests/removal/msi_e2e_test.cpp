// The installed build is removed in the course of a self-update: an MSI build
// (3.0.0 and later) by msiexec, an older one by the legacy removal.
#include <gtest/gtest.h>

#include "removal/removal_helpers.h"

using namespace harness;
using namespace removal;

namespace {

// A registration of its own for the legacy case, removed in SetUp and TearDown alike.
const wchar_t kLegacyKey[] = L"OrvaMsiRemovalLegacy";
// A file the test package installs; it is present after the install and must be gone after the
// run.
const wchar_t kInstalledFile[] = L"C:\\Program Files (x86)\\ORVA Pathmend\\pathmend.txt";

class MsiRemoval : public ::testing::Test {
protected:
    // SetUp and TearDown both clear the product, the legacy registration, the settings key and the
    // staging folders, so each test starts from nothing whatever an earlier one left.
    void SetUp() override {
        UninstallTestProduct();
        DeleteTree(UninstallPath(kLegacyKey));
        DeleteTree(kSettingsKey);
        RemoveStagingFolders();
    }
    void TearDown() override {
        UninstallTestProduct();
        DeleteTree(UninstallPath(kLegacyKey));
        DeleteTree(kSettingsKey);
        RemoveStagingFolders();
    }
};

// The run reached its last step: the download folder is back and the new
// package's setup.exe was started.
void ExpectRunToItsEnd(const RunResult& r, const std::wstring& root) {
    const std::wstring package = root + L"\\Temp\\7";
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(HasTrace(r.traces, "Root to exec setup.exe: " + Narrow(package) + "\n"));
    EXPECT_TRUE(Exists(package + L"\\package.txt"));
    EXPECT_TRUE(ExistsWithin(package + L"\\setup.exe.record.txt"));
}

}  // namespace

TEST_F(MsiRemoval, MsiBuildIsUninstalledByMsiexec) {
    // 3.0.0 is the lowest version here still removed by msiexec; the product is uninstalled again
    // at the end of each pass so the next install starts clean.
    for (const wchar_t* version : {L"3.1.0", L"3.0.0"}) {
        SCOPED_TRACE(Narrow(version));
        const std::wstring package = BinDir() + L"\\data\\pathmend-" + version + L".msi";
        ASSERT_EQ(RunMsiexec(L"/i " + package + L" /qn"), 0u);
        ASSERT_EQ(GetValue(UninstallPath(kProductCode), L"DisplayVersion").Text(), version);
        ASSERT_TRUE(Exists(kInstalledFile));
        const std::wstring root = PendingUpdate(L"msi");

        const RunResult r = RunThroughLauncher(RunOptions{});
        EXPECT_TRUE(HasTrace(r.traces, "MSI based uninstall\n"));
        EXPECT_FALSE(HasTrace(r.traces, "InstallShield based uninstall\n"));
        EXPECT_FALSE(KeyExists(UninstallPath(kProductCode)));
        EXPECT_FALSE(Exists(kInstalledFile));
        ExpectRunToItsEnd(r, root);
        UninstallTestProduct();
    }
}

// The 2.9.10 registration is written by hand, not installed, so only the traces show which removal
// was chosen, and the run must still reach its end.
TEST_F(MsiRemoval, BuildBelowThreeTakesTheLegacyRemoval) {
    SetString(UninstallPath(kLegacyKey), L"DisplayName", L"ORVA Pathmend");
    SetString(UninstallPath(kLegacyKey), L"DisplayVersion", L"2.9.10");
    const std::wstring root = PendingUpdate(L"legacy");
    const RunResult r = RunThroughLauncher(RunOptions{});
    EXPECT_TRUE(HasTrace(r.traces, "InstallShield based uninstall\n"));
    EXPECT_FALSE(HasTrace(r.traces, "MSI based uninstall\n"));
    ExpectRunToItsEnd(r, root);
}
