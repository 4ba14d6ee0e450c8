// The updater's settings key: what is read, traced and written back, value by value.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "run_fixture.h"

using namespace harness;
using namespace runfx;

namespace {

std::vector<BYTE> Bytes(std::initializer_list<BYTE> bytes) { return bytes; }

// Two bytes per UTF-16 character, plus two for the NUL when asked: "Silent" with its NUL is 14
// bytes. c_str guarantees that NUL is there to copy.
std::vector<BYTE> TextBytes(const std::wstring& text, bool withNul) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(p, p + (text.size() + (withNul ? 1 : 0)) * 2);
}

bool Traced(const RunResult& r, const std::string& line) {
    return std::find(r.traces.begin(), r.traces.end(), line) != r.traces.end();
}

bool TracedStart(const RunResult& r, const std::string& start) {
    return std::any_of(r.traces.begin(), r.traces.end(),
                       [&](const std::string& l) { return l.compare(0, start.size(), start) == 0; });
}

// "New package path = " is traced only once the settings show a pending update, so its presence
// marks that the run went past that check.
bool RunWentOn(const RunResult& r) { return TracedStart(r, "New package path = "); }

void ExpectWritten(const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    const RegValue v = GetValue(kSettings, name);
    EXPECT_TRUE(v.present) << N(name);
    EXPECT_EQ(v.type, type) << N(name);
    EXPECT_EQ(v.data, data) << N(name);
}

// The bytes of a REG_DWORD in memory order: 7 gives {7, 0, 0, 0}.
std::vector<BYTE> Dword(DWORD value) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    return std::vector<BYTE>(p, p + 4);
}

// arrange runs after the common pending settings are laid, check after the run has ended.
struct Case {
    const char* what;
    std::function<void(const Install&)> arrange;
    std::function<void(const RunResult&, const Install&)> check;
};

}  // namespace

TEST_F(RunTest, SettingsAreReadAndWrittenBackAsStored) {
    // 5 + 1011 + 7 = 1023 characters; the case below adds one more to reach 1024.
    const std::wstring longRoot = L"C:\\t\\" + std::wstring(1023 - 12, L'a') + L"\\Temp\\1";
    const std::vector<Case> cases = {
        {"number as a 2-byte REG_SZ",
         [](const Install&) { SetRaw(kSettings, L"Frequency", REG_SZ, Bytes({7, 0})); },
         [](const RunResult& r, const Install&) {
             EXPECT_TRUE(Traced(r, "m_dwFrequency = 7\n"));
             ExpectWritten(L"Frequency", REG_DWORD, Dword(7));
         }},
        {"number as a 3-byte REG_BINARY",
         [](const Install&) { SetRaw(kSettings, L"Day", REG_BINARY, Bytes({1, 2, 3})); },
         [](const RunResult& r, const Install&) {
             // The three bytes read low first: 1 + 2 * 256 + 3 * 65536 = 197121, written back as a
             // full 4-byte DWORD.
             EXPECT_TRUE(Traced(r, "m_dwDay = 197121\n"));
             ExpectWritten(L"Day", REG_DWORD, Dword(0x030201));
         }},
        {"numbers of 8 bytes count as missing",
         [](const Install&) {
             SetRaw(kSettings, L"Time", REG_QWORD, Bytes({9, 0, 0, 0, 0, 0, 0, 0}));
             SetRaw(kSettings, L"Frequency", REG_BINARY, Bytes({9, 0, 0, 0, 0, 0, 0, 0}));
         },
         [](const RunResult& r, const Install&) {
             // Neither value is traced: Time is written back as 0 and Frequency as 3, as if they
             // were missing.
             EXPECT_FALSE(TracedStart(r, "m_dwTime"));
             EXPECT_FALSE(TracedStart(r, "m_dwFrequency"));
             ExpectWritten(L"Time", REG_DWORD, Dword(0));
             ExpectWritten(L"Frequency", REG_DWORD, Dword(3));
         }},
        {"Mode missing, Source missing",
         [](const Install&) {},
         [](const RunResult& r, const Install&) {
             EXPECT_TRUE(Traced(r, "Set mode to default"));
             ExpectWritten(L"Mode", REG_DWORD, Dword(0));
             // A missing Source is written as an empty REG_SZ, nothing but its two-byte NUL.
             ExpectWritten(L"Source", REG_SZ, Bytes({0, 0}));
         }},
        {"UIMode as REG_EXPAND_SZ is dropped",
         [](const Install&) { SetString(kSettings, L"UIMode", L"Silent", REG_EXPAND_SZ); },
         [](const RunResult&, const Install&) {
             EXPECT_FALSE(GetValue(kSettings, L"UIMode").present);
         }},
        {"UIMode as REG_DWORD is dropped",
         [](const Install&) { SetDword(kSettings, L"UIMode", 2); },
         [](const RunResult&, const Install&) {
             EXPECT_FALSE(GetValue(kSettings, L"UIMode").present);
         }},
        {"UIMode as REG_SZ is kept",
         [](const Install&) { SetString(kSettings, L"UIMode", L"Silent"); },
         [](const RunResult&, const Install&) {
             ExpectWritten(L"UIMode", REG_SZ, TextBytes(L"Silent", true));
         }},
        {"UIMode filling its field without a NUL is cut by one character",
         [](const Install&) {
             SetRaw(kSettings, L"UIMode", REG_SZ, TextBytes(std::wstring(30, L'u'), false));
         },
         [](const RunResult&, const Install&) {
             // Thirty characters with no NUL come back as 29 characters and a NUL.
             ExpectWritten(L"UIMode", REG_SZ, TextBytes(std::wstring(29, L'u'), true));
         }},
        {"SelfUpdating of 99 characters goes on",
         [](const Install&) { SetString(kSettings, L"SelfUpdating", std::wstring(99, L's')); },
         [](const RunResult& r, const Install&) {
             EXPECT_TRUE(RunWentOn(r));
             ExpectWritten(L"SelfUpdating", REG_SZ, TextBytes(std::wstring(99, L's'), true));
         }},
        {"SelfUpdating of 100 characters is read as empty",
         [](const Install&) { SetString(kSettings, L"SelfUpdating", std::wstring(100, L's')); },
         [](const RunResult& r, const Install&) {
             // Together with the 99-character case this marks the limit: 100 characters are not
             // traced and the run stops as if nothing were pending.
             EXPECT_FALSE(TracedStart(r, "m_szSelfUpdating"));
             EXPECT_FALSE(RunWentOn(r));
         }},
        {"SelfUpdating as REG_DWORD is raw text",
         [](const Install&) { SetDword(kSettings, L"SelfUpdating", 1); },
         [](const RunResult& r, const Install&) {
             EXPECT_TRUE(RunWentOn(r));
             // The four DWORD bytes are taken as text and written back unchanged as REG_SZ; the
             // text is not empty, so the run goes on.
             ExpectWritten(L"SelfUpdating", REG_SZ, Bytes({1, 0, 0, 0}));
         }},
        {"Path of 1023 characters is read whole, its trace line cut",
         [&](const Install&) { SetString(kSettings, L"Path", longRoot); },
         [&](const RunResult& r, const Install&) {
             const std::string line = "Path : " + N(longRoot);
             // Trace lines are cut to 255 - 16 = 239 characters, so only the start of the line is
             // found.
             EXPECT_TRUE(Traced(r, line.substr(0, 255 - 16))) << Join(r.traces);
             EXPECT_TRUE(Traced(r, ("New package path = " + N(longRoot)).substr(0, 239)));
             EXPECT_TRUE(TracedStart(r, "Path too long, the run stops: download folder"));
             // The run stops at the download folder check, before the settings are rewritten.
             EXPECT_EQ(GetValue(kSettings, L"Path").Text(), longRoot);  // not rewritten
         }},
        {"Path of 1024 characters is read as empty",
         [&](const Install&) { SetString(kSettings, L"Path", longRoot + L"2"); },
         [](const RunResult& r, const Install&) {
             EXPECT_FALSE(TracedStart(r, "Path : "));
             EXPECT_FALSE(RunWentOn(r));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteTree(kSettings);
        RemoveTree(Staging());
        const Install i = Lay(L"settings");
        Pending(i.package);
        SetString(kSettings, L"Source", L"src");
        // Leaves Source absent in every case unless its arrange step sets it.
        DeleteValue(kSettings, L"Source");
        c.arrange(i);
        const RunResult r = RunThroughLauncher(RunOptions{});
        EXPECT_EQ(r.exitCode, 0u);
        // The 239-character cap on trace lines must hold in every case, not only the long-path
        // one.
        for (const auto& line : r.traces) EXPECT_LE(line.size(), 255u - 16u);
        c.check(r, i);
    }
}
