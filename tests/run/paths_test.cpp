// The paths of the run: what is derived from "Path", and paths that do not fit.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_fixture.h"

using namespace harness;
using namespace runfx;

namespace {

bool TracedStart(const RunResult& r, const std::string& start) {
    return std::any_of(r.traces.begin(), r.traces.end(),
                       [&](const std::string& l) { return l.compare(0, start.size(), start) == 0; });
}

}  // namespace

// A path that would not fit its buffer stops the run before anything is moved.
TEST_F(RunTest, OverlongPathsStopBeforeAnythingMoves) {
    struct Case {
        const char* what;
        size_t rootChars;     // length of the install root
        const wchar_t* number;  // the package number
        const wchar_t* temp;  // TEMP for the run, or null
        const char* trace;
    };
    const std::wstring longTemp = L"C:\\" + std::wstring(250, L't');
    const std::vector<Case> cases = {
        {"download folder", 255, L"1234", nullptr, "download folder"},
        {"keep file", 250, L"1", nullptr, "keep file"},
        {"package folder", 247, L"2147483647", nullptr, "package folder"},
        {"setup.exe", 245, L"1234", nullptr, "setup.exe"},
        {"staging folder", 20, L"1234", longTemp.c_str(), "staging folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteTree(kSettings);
        const std::wstring base = FreshWorkDir(L"long");
        const std::wstring root = base + L"\\" + std::wstring(c.rootChars - base.size() - 1, L'r');
        const std::wstring package = root + L"\\Temp\\" + c.number;
        if (package.size() < MAX_PATH) MakeFolders(package);
        Pending(package);
        RunOptions options;
        if (c.temp) {
            options.env = {std::wstring(L"TEMP=") + c.temp, std::wstring(L"TMP=") + c.temp};
        }
        const RunResult r = RunThroughLauncher(options);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_TRUE(TracedStart(r, std::string("Path too long, the run stops: ") + c.trace))
            << Join(r.traces);
        EXPECT_FALSE(TracedStart(r, "Rename directory"));
        EXPECT_FALSE(Exists(Staging()));
        EXPECT_EQ(GetValue(kSettings, L"Path").Text(), package);
        if (package.size() < MAX_PATH) {
            EXPECT_TRUE(IsFolder(package));
        }
    }
}

// The package number comes from behind the last backslash, read as a decimal.
TEST_F(RunTest, PackageFolderIsBuiltFromTheNumber) {
    const Install i = Lay(L"number", L"0012");
    MakeFolders(i.download + L"\\12");
    ::CopyFileW(BinPath(L"stub.exe").c_str(), (i.download + L"\\12\\setup.exe").c_str(), FALSE);
    Pending(i.package);
    const RunResult r = RunThroughLauncher(RunOptions{});
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.traces.back(), "Root to exec setup.exe: " + N(i.download) + "\\12\n");
    EXPECT_NE(SetupRecord(i.download + L"\\12").find("/qn /norestart"), std::string::npos);
    EXPECT_FALSE(Exists(i.package + L"\\setup.exe.record.txt"));
}
