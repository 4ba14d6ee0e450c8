// A 64-bit reader of what the shipped 32-bit programs do to the registry: every
// key is named here by its place in the 64-bit view, SOFTWARE\WOW6432Node being
// the 32-bit view.
#include <gtest/gtest.h>

#include "harness/harness.h"

using namespace harness;

namespace {

const std::wstring kWow = L"SOFTWARE\\WOW6432Node";

// The programs of the suite lie in C:\t\bin, beside this program's folder.
std::wstring Bin32(const wchar_t* exe) { return BinDir() + L"\\..\\bin\\" + exe; }

}  // namespace

TEST(CrossBitness, PurgekitRemovesTheWow6432NodeKeyAndLeavesTheNativeTwin) {
    const std::wstring maker32 = kWow + L"\\ORVA";
    const std::wstring maker64 = L"SOFTWARE\\ORVA";
    DeleteTree(maker32, kView64);
    DeleteTree(maker64, kView64);
    SetString(maker32 + L"\\ORVA Voltrix\\Charging", L"Mode", L"Balanced", REG_SZ, kView64);
    SetString(maker32 + L"\\ORVA Pathmend", L"Path", L"C:\\x", REG_SZ, kView64);
    SetString(maker64 + L"\\ORVA Voltrix\\Charging", L"Mode", L"Native", REG_SZ, kView64);
    const std::string native = TreeText(maker64, kView64);

    std::string out;
    const DWORD code = RunCapture(L"\"" + Bin32(L"Purgekit.exe") + L"\"", &out);

    EXPECT_EQ(code, 0u);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(KeyExists(maker32 + L"\\ORVA Voltrix", kView64));
    EXPECT_TRUE(KeyExists(maker32 + L"\\ORVA Pathmend", kView64));
    EXPECT_EQ(TreeText(maker64, kView64), native);
    DeleteTree(maker32, kView64);
    DeleteTree(maker64, kView64);
}

// The run reads its pending self-update from the 32-bit view only and rewrites
// the key there; the native key of the same name, which asks for nothing, is
// neither read nor touched.
TEST(CrossBitness, RenovexReadsAndRewritesTheUpdaterKeyInWow6432Node) {
    const std::wstring settings32 = kWow + L"\\Orva\\ORVA Pathmend";
    const std::wstring settings64 = L"SOFTWARE\\Orva\\ORVA Pathmend";
    DeleteTree(settings32, kView64);
    DeleteTree(settings64, kView64);
    const std::wstring root = FreshWorkDir(L"crossbit") + L"\\App";
    const std::wstring package = root + L"\\Temp\\77";
    MakeFolders(package);
    ASSERT_TRUE(::CopyFileW(Bin32(L"stub.exe").c_str(), (package + L"\\setup.exe").c_str(), FALSE));
    SetString(settings32, L"SelfUpdating", L"1", REG_SZ, kView64);
    SetString(settings32, L"Path", package, REG_SZ, kView64);
    SetString(settings32, L"Stale", L"dropped by the rewrite", REG_SZ, kView64);
    SetString(settings64, L"Path", L"C:\\native", REG_SZ, kView64);
    SetString(settings64, L"Stale", L"native", REG_SZ, kView64);
    const std::string native = TreeText(settings64, kView64);

    RunOptions options;
    options.exe = L"..\\bin\\Renovex_fast.exe";
    const RunResult r = RunThroughLauncher(options);

    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(GetValue(settings32, L"Path", kView64).Text(), package);
    EXPECT_EQ(GetValue(settings32, L"SelfUpdating", kView64).Text(), L"1");
    EXPECT_FALSE(GetValue(settings32, L"Stale", kView64).present);
    EXPECT_EQ(TreeText(settings64, kView64), native);
    EXPECT_TRUE(ExistsWithin(package + L"\\setup.exe.record.txt"));
    DeleteTree(settings32, kView64);
    DeleteTree(settings64, kView64);
}
