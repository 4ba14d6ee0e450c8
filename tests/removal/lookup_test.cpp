// The installed build: its registration among the product registrations, its
// version, the comparison of versions and the removal it chooses.
#include <gtest/gtest.h>

#include "../../renovex/app.h"
#include "removal/removal_helpers.h"
#include "removal/standins.h"

using namespace harness;
using namespace removal;

namespace {

// Registrations under the tests' own subkey names; CleanUp deletes both in SetUp and TearDown, so
// none survives into another test.
const wchar_t kFirst[] = L"OrvaLookupTest1";
const wchar_t kSecond[] = L"OrvaLookupTest2";

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        UninstallTestProduct();
        CleanUp();
    }
    void TearDown() override {
        CleanUp();
        standin::windowsFolder.clear();
    }
    static void CleanUp() {
        DeleteTree(UninstallPath(kFirst));
        DeleteTree(UninstallPath(kSecond));
        DeleteTree(kSettingsKey);
    }
    static void Register(const wchar_t* subkey, const std::wstring& name) {
        SetString(UninstallPath(subkey), L"DisplayName", name);
    }
    static void RegisterVersion(const wchar_t* subkey, const std::wstring& version,
                                DWORD type = REG_SZ) {
        SetString(UninstallPath(subkey), L"DisplayVersion", version, type);
    }
    // The settings key with these subkeys (and nothing else).
    static void SettingsSubkeys(const std::vector<std::wstring>& names) {
        // SelfUpdating is written empty so that the settings key exists even when no names are
        // given; each subkey likewise comes into being through its one value.
        SetString(kSettingsKey, L"SelfUpdating", L"");
        for (const std::wstring& name : names) {
            SetString(std::wstring(kSettingsKey) + L"\\" + name, L"x", L"");
        }
    }
    // The version is preset to "stale" so a test can tell that FindInstalledBuild wrote it: a miss
    // leaves it empty, not stale.
    int Find(std::wstring* version, std::wstring* keyPath) {
        *version = L"stale";
        return app_.FindInstalledBuild(*version, *keyPath);
    }
    std::vector<std::string> OwnTraces() {
        ::Sleep(100);
        return StripPrefix(DbwinMonitor::Instance().Messages(::GetCurrentProcessId()));
    }

    CRenovexApp app_;
};

}  // namespace

// lower is 1 when first is below second. The table has parts compared as numbers rather than text
// (2.10 above 2.9), read as hexadecimal (A.0 above 9.0), and a tenth part not compared (the last
// pair of that kind is not lower). FFFFFFFFFF is not above 7FFFFFFF, as both saturate.
TEST(VersionOrder, TableOfPairs) {
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        int lower;
    };
    const Case cases[] = {
        {L"2.9.10", L"3.0.0", 1},
        {L"2.0.5", L"3.0.0", 1},
        {L"3.0.0.1", L"3.0.0", 0},
        {L"3.0.0", L"3.0.0.1", 1},
        {L"3.0", L"3.0.0", 0},
        {L"3.0.0", L"3.0.0", 0},
        {L"A.0", L"9.0", 0},
        {L"9.0", L"A.0", 1},
        {L"2.10", L"2.9", 0},
        {L"2.9", L"2.10", 1},
        {L"v2.5.1", L"3.0.0", 1},
        {L"V3.0.0", L"3.0.0", 0},
        {L"", L"3.0.0", 1},
        {L"3..1", L"3.0.1", 0},
        {L"3.0.0-beta", L"3.0.0", 0},
        {L"1.2.3.4.5.6.7.8.9.1", L"1.2.3.4.5.6.7.8.9.2", 0},
        {L"FFFFFFFF.0", L"3.0.0", 0},
        // beyond the pairs above: signs, the 0x form, saturation on both sides
        {L"-1.0", L"0.0", 1},
        {L"0x3.0", L"3.0", 0},
        {L"-FFFFFFFFF", L"-80000000", 0},
        {L"7FFFFFFF", L"FFFFFFFFFF", 0},
        {L".3.", L"3", 0},
        {L" 2.9", L"3", 1},
    };
    CRenovexApp app;
    for (const Case& c : cases) {
        EXPECT_EQ(app.IsVersionLower(c.first, c.second), c.lower)
            << Narrow(c.first) << " vs " << Narrow(c.second);
    }
}

// A null on either side, or on both, gives 0: an absent version is never taken as the lower one.
TEST(VersionOrder, MissingVersionIsNeverLower) {
    CRenovexApp app;
    EXPECT_EQ(app.IsVersionLower(nullptr, L"3.0.0"), 0);
    EXPECT_EQ(app.IsVersionLower(L"2.0", nullptr), 0);
    EXPECT_EQ(app.IsVersionLower(nullptr, nullptr), 0);
}

// With nothing registered the result is 0, the preset version is emptied and keyPath keeps what
// was passed in.
TEST_F(LookupTest, NoRegistrationFindsNothing) {
    std::wstring version, keyPath = L"as passed";
    EXPECT_EQ(Find(&version, &keyPath), 0);
    EXPECT_EQ(version, L"");
    EXPECT_EQ(keyPath, L"as passed");
}

// The whole DisplayName must equal the product name apart from case; the version and key path then
// come from that registration.
TEST_F(LookupTest, DisplayNameMatchesRegardlessOfCase) {
    for (const wchar_t* name : {L"ORVA Pathmend", L"ORVA PATHMEND", L"orva pathmend"}) {
        Register(kFirst, name);
        RegisterVersion(kFirst, L"3.1.0");
        std::wstring version, keyPath;
        EXPECT_EQ(Find(&version, &keyPath), 1) << Narrow(name);
        EXPECT_EQ(version, L"3.1.0");
        EXPECT_EQ(keyPath, UninstallPath(kFirst));
    }
    // Only DisplayName is rewritten and the 3.1.0 version stays, so each miss comes from the name
    // alone: a longer name, an empty one or a prefix.
    for (const wchar_t* name : {L"ORVA Pathmend 2", L"", L"ORVA"}) {
        Register(kFirst, name);
        std::wstring version, keyPath;
        EXPECT_EQ(Find(&version, &keyPath), 0) << Narrow(name);
        EXPECT_EQ(keyPath, L"");
    }
}

// A REG_EXPAND_SZ name is passed over though its text matches, so only REG_SZ counts.
TEST_F(LookupTest, DisplayNameOfOtherTypeOrTooLongIsPassedOver) {
    SetString(UninstallPath(kFirst), L"DisplayName", L"ORVA Pathmend", REG_EXPAND_SZ);
    RegisterVersion(kFirst, L"3.1.0");
    std::wstring version, keyPath;
    EXPECT_EQ(Find(&version, &keyPath), 0);
    // 100 characters and the NUL: 202 bytes, beyond the 200 read.
    Register(kFirst, L"ORVA Pathmend" + std::wstring(87, L' '));
    EXPECT_EQ(Find(&version, &keyPath), 0);
    EXPECT_EQ(keyPath, L"");
}

// "DisplayName" is read with at most 200 bytes. The name is followed by a NUL
// and padding, so that only the length of the data decides whether it is read.
// The data end in a NUL of their own (Wine would add one that is missing).
TEST_F(LookupTest, DisplayNameIsReadUpTo200Bytes) {
    const std::wstring name = L"ORVA Pathmend";
    for (const size_t bytes : {198u, 200u, 202u}) {
        // The two NULs take two characters. For 198 bytes: 99 characters less the 13 of the name
        // and 2 gives 84 x, and 13 + 1 + 84 + 1 = 99 characters is 198 bytes.
        const size_t padding = bytes / sizeof(wchar_t) - name.size() - 2;
        const std::wstring text = name + L'\0' + std::wstring(padding, L'x') + L'\0';
        const BYTE* data = reinterpret_cast<const BYTE*>(text.data());
        SetRaw(UninstallPath(kFirst), L"DisplayName", REG_SZ,
               std::vector<BYTE>(data, data + text.size() * sizeof(wchar_t)));
        ASSERT_EQ(GetValue(UninstallPath(kFirst), L"DisplayName").data.size(), bytes);
        RegisterVersion(kFirst, L"3.1.0");
        std::wstring version, keyPath;
        // 198 and 200 bytes fit the read; at 202 no registration matches.
        const int found = bytes <= 200 ? 1 : 0;
        EXPECT_EQ(Find(&version, &keyPath), found) << bytes;
        EXPECT_EQ(keyPath, found ? UninstallPath(kFirst) : L"") << bytes;
    }
}

TEST_F(LookupTest, FirstOfTwoInEnumerationOrderCounts) {
    Register(kFirst, L"ORVA Pathmend");
    RegisterVersion(kFirst, L"3.1.0");
    Register(kSecond, L"orva pathmend");
    RegisterVersion(kSecond, L"2.0.0");
    std::wstring first;
    // Which subkey the enumeration gives first is learned here rather than assumed, since kFirst
    // need not come before kSecond.
    for (const std::wstring& name : SubkeyNames(kUninstallKey)) {
        if (name == kFirst || name == kSecond) {
            first = name;
            break;
        }
    }
    ASSERT_FALSE(first.empty());
    std::wstring version, keyPath;
    EXPECT_EQ(Find(&version, &keyPath), 1);
    EXPECT_EQ(keyPath, UninstallPath(first));
    // Only the first match counts: its path and version are returned though the other also
    // matches.
    EXPECT_EQ(version, first == kFirst ? L"3.1.0" : L"2.0.0");
}

TEST_F(LookupTest, DisplayVersionThatCannotBeUsed) {
    struct Case {
        const char* what;
        bool present;
        std::wstring data;
        DWORD type;
        bool settingsKey;
        int result;
        std::wstring version;
    };
    const std::wstring chars29(29, L'9');  // 60 bytes with the NUL: read
    const std::wstring chars30(30, L'9');  // 62 bytes: too long
    // An empty REG_SZ gives 0 with an empty version; a version too long, missing or of type
    // REG_EXPAND_SZ gives 1 with the "0.0" the settings key yields when it has no subkeys. Without
    // the settings key a missing version gives 0.
    const Case cases[] = {
        {"empty REG_SZ", true, L"", REG_SZ, true, 0, L""},
        {"29 characters", true, chars29, REG_SZ, true, 1, chars29},
        {"30 characters", true, chars30, REG_SZ, true, 1, L"0.0"},
        {"missing", false, L"", REG_SZ, true, 1, L"0.0"},
        {"REG_EXPAND_SZ", true, L"3.1.0", REG_EXPAND_SZ, true, 1, L"0.0"},
        {"missing, no settings key", false, L"", REG_SZ, false, 0, L""},
    };
    for (const Case& c : cases) {
        CleanUp();
        Register(kFirst, L"ORVA Pathmend");
        if (c.present) RegisterVersion(kFirst, c.data, c.type);
        if (c.settingsKey) SettingsSubkeys({});
        std::wstring version, keyPath;
        EXPECT_EQ(Find(&version, &keyPath), c.result) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        // keyPath names the matching registration in every case, even those giving 0.
        EXPECT_EQ(keyPath, UninstallPath(kFirst)) << c.what;
    }
}

TEST_F(LookupTest, VersionFromSettingsSubkeys) {
    struct Case {
        std::vector<std::wstring> subkeys;
        std::wstring version;
    };
    const std::wstring longName = L"9.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15";
    // With no DisplayVersion the version comes from the settings subkey names, "0.0" when there
    // are none. The choice is not version order: "2.5.0" beats "2.10.1" and "9.0" beats "10.0",
    // while the long name beats "3.0.0" and is cut to 29 characters, 60 bytes with its NUL.
    const Case cases[] = {
        {{L"2.5.0", L"2.10.1"}, L"2.5.0"},
        {{L"9.0", L"10.0"}, L"9.0"},
        {{}, L"0.0"},
        {{L"0", L"0.0"}, L"0.0"},
        {{L"3.0.0", longName}, longName.substr(0, 29)},
    };
    for (const Case& c : cases) {
        CleanUp();
        Register(kFirst, L"ORVA Pathmend");
        SettingsSubkeys(c.subkeys);
        std::wstring version, keyPath;
        EXPECT_EQ(Find(&version, &keyPath), 1);
        EXPECT_EQ(version, c.version) << Narrow(c.version);
    }
}

// With no registration the removal does nothing and writes no trace, not even the line naming the
// removal kind.
TEST_F(LookupTest, NothingFoundRemovesNothingAndTracesNothing) {
    DbwinMonitor::Instance().Clear();
    app_.RemoveInstalledBuild();
    EXPECT_EQ(Join(OwnTraces()), "");
}

// The system folder and msiexec.exe in it must fit 259 characters; otherwise
// nothing is started from a cut path.
TEST_F(LookupTest, SystemFolderThatDoesNotFitSkipsTheUninstall) {
    Register(kFirst, L"ORVA Pathmend");
    RegisterVersion(kFirst, L"3.1.0");
    for (size_t length : {300u, 255u, 240u}) {
        standin::windowsFolder = L"C:\\" + std::wstring(length - 3, L'w');
        DbwinMonitor::Instance().Clear();
        app_.RemoveInstalledBuild();
        EXPECT_EQ(Join(OwnTraces()),
                  "MSI based uninstall\n|System folder does not fit its buffer, uninstall skipped\n|")
            << length;
    }
}

// What the removal choice hands to the installer runner: the system folder of the
// Windows folder as working folder, msiexec.exe there by its full path, and the
// uninstall of the updater's product. The program start is a stand-in that keeps
// the request; a build below 3.0.0 starts nothing.
TEST_F(LookupTest, MsiUninstallIsHandedToTheInstallerRunner) {
    wchar_t real[MAX_PATH] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryW(real, MAX_PATH), 0u);
    struct Case {
        std::wstring windowsFolder;  // empty: the real one
        std::wstring version;
        std::wstring systemFolder;   // empty: nothing started
    };
    const Case cases[] = {
        {L"", L"3.1.0", std::wstring(real) + L"\\system32"},
        {L"C:\\W", L"3.0.0", L"C:\\W\\system32"},
        {L"D:\\Windows Folder", L"10.0", L"D:\\Windows Folder\\system32"},
        {L"", L"2.9.10", L""},
    };
    Started ended = Start(L"\"" + BinPath(L"stub.exe") + L"\" exit 0");
    ASSERT_EQ(WaitExit(ended.process.Get(), 10000), 0u);
    standin::startedProcess = ended.process.Get();
    for (const Case& c : cases) {
        CleanUp();
        Register(kFirst, L"ORVA Pathmend");
        RegisterVersion(kFirst, c.version);
        standin::windowsFolder = c.windowsFolder;
        // The record is reset each pass so a case that starts nothing shows empty fields, not the
        // previous case's request.
        standin::lastStart = standin::StartRequest{};
        app_.RemoveInstalledBuild();
        const standin::StartRequest& r = standin::lastStart;
        EXPECT_EQ(r.folder, c.systemFolder) << Narrow(c.version);
        if (c.systemFolder.empty()) {
            EXPECT_EQ(r.file, L"");
            continue;
        }
        EXPECT_EQ(r.file, c.systemFolder + L"\\msiexec.exe");
        // The product code is kProductCode, uninstalled quietly and without a restart.
        EXPECT_EQ(r.parameters,
                  L"/uninstall {6B2E9D41-C7A3-4F58-8E1D-3A90B5C27F64} /qn /norestart");
        EXPECT_EQ(r.show, SW_HIDE);
    }
    standin::startedProcess = nullptr;
}
