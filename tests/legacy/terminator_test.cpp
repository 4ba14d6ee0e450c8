// Ending the old build's programs by image name.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>

#include "../../renovex/process_terminator.h"
#include "legacy/legacy_fixture.h"

using namespace harness;

namespace {

struct Sleeper {
    std::wstring name;
    bool listed;
    Started started;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string PidLine(const std::wstring& name, DWORD pid) {
    return Narrow(name) + "  (PID: " + std::to_string(pid) + ")\n";
}

}  // namespace

// Whole names, any case, every instance; parts of the list text ("m.exe",
// "d.exe") and longer names ("opm.exe.old") are not listed names.
TEST(Terminator, EndsEveryListedProgramAndNothingElse) {
    const std::wstring dir = FreshWorkDir(L"terminator");
    std::vector<Sleeper> sleepers;
    const struct { const wchar_t* folder; const wchar_t* name; bool listed; } cases[] = {
        {L"\\a", L"OPM.exe", true},     {L"\\a", L"Pathmnd.exe", true},
        {L"\\b", L"PATHMND.EXE", true}, {L"\\c", L"Pathmnd.exe", true},
        {L"\\d", L"m.exe", false},      {L"\\d", L"d.exe", false},
        {L"\\d", L"opm.exe.old", false}, {L"\\d", L"Other.exe", false},
    };
    for (const auto& c : cases) {
        sleepers.push_back({c.name, c.listed, legacy::StartSleeper(dir + c.folder, c.name)});
        ASSERT_TRUE(sleepers.back().started.process) << Narrow(c.name);
    }
    ::Sleep(500);  // each has loaded its image
    legacy::OwnTraces();

    TerminateProcessesByName(L"OPM.exe Pathmnd.exe");
    const std::vector<std::string> traces = legacy::OwnTraces();

    ASSERT_GE(traces.size(), 2u);
    EXPECT_EQ(traces[0], "Original input list: OPM.exe Pathmnd.exe\n");
    EXPECT_EQ(traces[1], "Input list of process to be killed: opm.exe pathmnd.exe\n");
    for (Sleeper& s : sleepers) {
        HANDLE h = s.started.process.Get();
        EXPECT_TRUE(HasLine(traces, PidLine(s.name, s.started.pid))) << Narrow(s.name);
        if (s.listed) {
            // Ended and already gone when the call returns.
            EXPECT_TRUE(legacy::EndsWithin(h, 0)) << Narrow(s.name);
            EXPECT_TRUE(HasLine(traces, "Terminated " + Narrow(s.name) + "\n"));
        } else {
            EXPECT_TRUE(legacy::IsRunning(h)) << Narrow(s.name);
            ::TerminateProcess(h, 1);
        }
    }
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Found pathmnd.exe\n"), 3);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Found opm.exe\n"), 1);
    EXPECT_FALSE(HasLine(traces, "Found m.exe\n"));
    EXPECT_FALSE(HasLine(traces, "Found d.exe\n"));
}

TEST(Terminator, NoListedProgramEndsNothing) {
    const std::wstring dir = FreshWorkDir(L"terminator-none");
    Started other = legacy::StartSleeper(dir, L"Other.exe");
    ASSERT_TRUE(other.process);
    ::Sleep(300);
    legacy::OwnTraces();
    TerminateProcessesByName(L"OPM.exe Pathmnd.exe");
    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(HasLine(traces, PidLine(L"Other.exe", other.pid)));
    EXPECT_TRUE(std::none_of(traces.begin(), traces.end(), [](const std::string& line) {
        return line.rfind("Found ", 0) == 0 || line.rfind("Terminated ", 0) == 0;
    }));
    EXPECT_TRUE(legacy::IsRunning(other.process.Get()));
    ::TerminateProcess(other.process.Get(), 1);
}

// A process whose module list cannot be read (here: one started suspended, which
// has not loaded its modules yet; on 64-bit Windows: any 64-bit process seen by
// the 32-bit program) is still named, from the system's process list, and ended.
TEST(Terminator, NamesAProcessWhoseModulesCannotBeRead) {
    const std::wstring dir = FreshWorkDir(L"terminator-suspended");
    const std::wstring exe = dir + L"\\Pathmnd.exe";
    ASSERT_TRUE(::CopyFileW(BinPath(L"stub.exe").c_str(), exe.c_str(), FALSE));
    Started suspended = Start(L"\"" + exe + L"\" sleep never", dir, {}, nullptr, CREATE_SUSPENDED);
    ASSERT_TRUE(suspended.process);
    HMODULE module = nullptr;
    DWORD needed = 0;
    ASSERT_FALSE(::EnumProcessModules(suspended.process.Get(), &module, sizeof(module), &needed));
    legacy::OwnTraces();

    TerminateProcessesByName(L"OPM.exe Pathmnd.exe");

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(HasLine(traces, PidLine(L"Pathmnd.exe", suspended.pid)));
    EXPECT_TRUE(HasLine(traces, "Terminated Pathmnd.exe\n"));
    EXPECT_TRUE(legacy::EndsWithin(suspended.process.Get(), 0));
    if (legacy::IsRunning(suspended.process.Get())) ::TerminateProcess(suspended.process.Get(), 1);
}
