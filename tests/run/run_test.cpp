// The update run end to end: the real Renovex programs started through the
// stand-in launcher, with their trace, files, settings key and setup.exe start checked.
#include <gtest/gtest.h>

#include "run_fixture.h"

using namespace harness;
using namespace runfx;

namespace {

// Turns a braced list into a vector so EXPECT_EQ can compare it with r.traces.
std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

// The settings of a typical pending update (no "Frequency", no "UIMode").
void TypicalSettings(const Install& i) {
    // Obsolete and the 2.9.0 subkey are never loaded, so the checks in CheckTypicalRun show the
    // rewrite drops both; Frequency and UIMode are left out to see how absent values come back.
    Pending(i.package);
    SetDword(kSettings, L"LastUpdateTime", 5);
    SetDword(kSettings, L"Critical_Update", 1);
    SetDword(kSettings, L"Recommended_Update", 0);
    SetDword(kSettings, L"Day", 2);
    SetDword(kSettings, L"Time", 3);
    SetDword(kSettings, L"Mode", 2);
    SetString(kSettings, L"Source", L"http://updates.example/orva");
    SetString(kSettings, L"Obsolete", L"dropped by the rewrite");
    SetString(kSettings + std::wstring(L"\\2.9.0"), L"Leftover", L"subkey");
}

// A DWORD value must be present, of type REG_DWORD and exactly 4 bytes long.
void ExpectDword(const wchar_t* name, DWORD value) {
    const RegValue v = GetValue(kSettings, name);
    EXPECT_TRUE(v.present) << N(name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD)) << N(name);
    EXPECT_EQ(v.data.size(), 4u) << N(name);
    EXPECT_EQ(v.Number(), value) << N(name);
}

void ExpectText(const wchar_t* name, const std::wstring& text) {
    const RegValue v = GetValue(kSettings, name);
    EXPECT_TRUE(v.present) << N(name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << N(name);
    // UTF-16 with its terminating NUL: "1" takes (1 + 1) * 2 = 4 bytes.
    EXPECT_EQ(v.data.size(), (text.size() + 1) * 2) << N(name);
    EXPECT_EQ(v.Text(), text) << N(name);
}

// The setup.exe that the run started, if it is still running.
orva::UniqueHandle RunningSetup(const std::string& record) {
    const size_t at = record.find("pid=");
    if (at == std::string::npos) return {};
    // stoul reads the digits after "pid=" and stops at the newline that ends the record line.
    const DWORD pid = std::stoul(record.substr(at + 4));
    // SYNCHRONIZE allows the zero-timeout wait below, PROCESS_TERMINATE lets the caller end the
    // installer.
    orva::UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    // Any answer but WAIT_TIMEOUT (ended, or the wait failed) drops the handle, so an invalid
    // handle means not running.
    if (process && ::WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) process.Reset();
    return process;
}

void CheckTypicalRun(const wchar_t* exe) {
    const Install i = Lay(L"typical");
    WriteFileText(i.package + L"\\setup.exe.hold", "");  // setup.exe runs on after recording
    TypicalSettings(i);
    RunOptions options;
    options.exe = exe;
    const RunResult r = RunThroughLauncher(options);
    // Without an ended run the traces and files are incomplete, so nothing further is checked.
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);

    const std::string staging = N(Staging());
    // The whole trace in order; some lines carry no trailing newline and are compared exactly as
    // traced.
    EXPECT_EQ(r.traces,
              Lines({"CRenovexApp::InitInstance() #2\n", "Enter KeepPreviousSetting\n",
                     "m_szSelfUpdating = 1\n", "m_dwLastUpdateTime = 5\n",
                     "m_dwCriticalUpdate = 1\n", "m_dwRecommUpdate = 0\n", "m_dwDay = 2\n",
                     "m_dwTime = 3\n", "Mode : 2", "Path : " + N(i.package),
                     "Source : http://updates.example/orva",
                     "New package path = " + N(i.package) + "\n",
                     "Rename directory : " + N(i.download) + " -> " + staging,
                     "Move keep update file: " + N(i.keep) + " -> " + staging + "\\process.xml\n",
                     "Move keep update file back: " + staging + "\\process.xml -> " + N(i.keep) +
                         "\n",
                     "Trying to rename directory back : " + staging + " -> " + N(i.download),
                     "Root to exec setup.exe: " + N(i.package) + "\n"}));

    // Download folder back in place with the staged keep file; nothing left in TEMP.
    EXPECT_EQ(ReadFileText(i.package + L"\\payload.txt"), "payload");
    // The keep file ends up in two places: inside the download folder, which was the staging
    // folder it had been moved into, and again at its own path.
    EXPECT_EQ(ReadFileText(i.download + L"\\process.xml"), "<keep/>");
    EXPECT_EQ(ReadFileText(i.keep), "<keep/>");
    EXPECT_FALSE(Exists(Staging()));

    // The key holds exactly the loaded settings, rewritten.
    EXPECT_TRUE(SubkeyNames(kSettings).empty());
    // Ten values: the nine that TypicalSettings stores apart from Obsolete, plus Frequency, which
    // comes back as 3 although it was never set.
    EXPECT_EQ(ValueNames(kSettings).size(), 10u);
    ExpectDword(L"Critical_Update", 1);
    ExpectDword(L"Recommended_Update", 0);
    ExpectDword(L"Day", 2);
    ExpectDword(L"Time", 3);
    ExpectDword(L"LastUpdateTime", 5);
    ExpectDword(L"Frequency", 3);
    ExpectDword(L"Mode", 2);
    ExpectText(L"SelfUpdating", L"1");
    ExpectText(L"Path", i.package);
    ExpectText(L"Source", L"http://updates.example/orva");
    EXPECT_FALSE(GetValue(kSettings, L"UIMode").present);
    EXPECT_FALSE(GetValue(kSettings, L"Obsolete").present);

    // setup.exe started hidden from the package folder, by its full path.
    const std::string record = SetupRecord(i.package);
    EXPECT_NE(record.find("exe=" + N(i.package) + "\\setup.exe\n"), std::string::npos) << record;
    EXPECT_NE(record.find("/qn /norestart"), std::string::npos) << record;
    EXPECT_NE(record.find("cwd=" + N(i.package) + "\n"), std::string::npos) << record;
    // show=0 is SW_HIDE, taken into account only because useshowwindow is set.
    EXPECT_NE(record.find("useshowwindow=1\nshow=0\n"), std::string::npos) << record;

    // Renovex has ended while the installer it started is still running.
    orva::UniqueHandle setup = RunningSetup(record);
    // A valid handle shows Renovex ended without waiting for the installer it started.
    EXPECT_TRUE(setup.IsValid()) << record;
    // Ended here so the held-open setup.exe does not outlive the test.
    if (setup) ::TerminateProcess(setup.Get(), 0);
}

}  // namespace

TEST_F(RunTest, TypicalRunTestBuild) { CheckTypicalRun(L"Renovex_fast.exe"); }

// The shipped program, with its real pauses (two of 10 s).
TEST_F(RunTest, TypicalRunShippedTimings) {
    const DWORD start = ::GetTickCount();
    CheckTypicalRun(L"Renovex.exe");
    // The two 10 s pauses alone take 20000 ms; unsigned subtraction of tick counts stays right
    // across a wrap.
    EXPECT_GE(::GetTickCount() - start, 20000u);
}

// No pending self-update: the run stops right after loading the settings.
TEST_F(RunTest, NothingPendingStopsAfterTheSettings) {
    struct Case {
        const char* what;
        bool key;
        const wchar_t* selfUpdating;  // null: value missing
        const wchar_t* path;
        std::vector<std::string> traces;
    };
    const std::vector<std::string> head = {"CRenovexApp::InitInstance() #2\n",
                                           "Enter KeepPreviousSetting\n"};
    // Every expected trace begins with the two head lines; only the tail differs by case.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const std::vector<Case> cases = {
        {"no settings key", false, nullptr, nullptr, head},
        {"SelfUpdating missing", true, nullptr, L"P",
         with({"Set mode to default", "Path : P"})},
        {"SelfUpdating empty", true, L"", L"P",
         with({"m_szSelfUpdating = \n", "Set mode to default", "Path : P"})},
        {"Path empty", true, L"yes", L"",
         with({"m_szSelfUpdating = yes\n", "Set mode to default", "Path : "})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is removed each round so values from one case never reach the next.
        DeleteTree(kSettings);
        const Install i = Lay(L"idle");
        if (c.key) CreateKey(kSettings);
        if (c.selfUpdating) SetString(kSettings, L"SelfUpdating", c.selfUpdating);
        // "P" stands for the package of this round's install, known only inside the loop; the
        // expected trace line is patched to match below.
        if (c.path) SetString(kSettings, L"Path", std::wstring(c.path) == L"P" ? i.package : c.path);
        std::vector<std::string> expected = c.traces;
        for (auto& line : expected) {
            if (line == "Path : P") line = "Path : " + N(i.package);
        }
        const RunResult r = RunThroughLauncher(RunOptions{});
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.traces, expected);
        EXPECT_TRUE(Exists(i.package + L"\\payload.txt"));
        EXPECT_FALSE(Exists(Staging()));
        EXPECT_FALSE(Exists(i.package + L"\\setup.exe.record.txt"));
        // When there was no key the run does not create one; when there was, it is kept.
        EXPECT_EQ(KeyExists(kSettings), c.key);
    }
}
