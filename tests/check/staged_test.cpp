// The summary of a staged package, kept in Renovex's own key in the 32-bit view
// of the registry, writable by SYSTEM and administrators only.
#include <gtest/gtest.h>

#include "../../renovex/package_check.h"
#include "check/check_fixture.h"
#include "harness/harness.h"

using namespace harness;

namespace {

const wchar_t kOwnKey[] = L"SOFTWARE\\Orva\\Renovex";
const wchar_t kValue[] = L"StagedPackage";

Sha256 Sample(BYTE seed) {
    Sha256 value = {};
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<BYTE>(seed + i * 7);
    return value;
}

}  // namespace

TEST(StagedPackage, RememberRecallForgetRoundTripIn32BitView) {
    DeleteTree(kOwnKey);
    Sha256 recalled = {};
    EXPECT_FALSE(RecallStagedPackage(recalled));

    const Sha256 first = Sample(3);
    ASSERT_TRUE(RememberStagedPackage(first));
    const RegValue value = GetValue(kOwnKey, kValue);
    ASSERT_TRUE(value.present);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(value.data, std::vector<BYTE>(first.begin(), first.end()));
    EXPECT_FALSE(KeyExists(kOwnKey, kView64));
    ASSERT_TRUE(RecallStagedPackage(recalled));
    EXPECT_EQ(recalled, first);

    // A second run's summary replaces the first.
    const Sha256 second = Sample(90);
    ASSERT_TRUE(RememberStagedPackage(second));
    ASSERT_TRUE(RecallStagedPackage(recalled));
    EXPECT_EQ(recalled, second);

    ForgetStagedPackage();
    EXPECT_FALSE(KeyExists(kOwnKey));
    EXPECT_FALSE(RecallStagedPackage(recalled));
    EXPECT_EQ(recalled, second);  // untouched by a failed recall
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Orva"));
    ForgetStagedPackage();  // nothing left to forget
}

// Only SYSTEM and the Administrators group may do anything with the key, and
// nothing comes from the keys above it; a key found with a looser access list
// gets the strict one when the summary is written.
TEST(StagedPackage, KeyIsWritableByAdministratorsAndSystemOnly) {
    DeleteTree(kOwnKey);
    CreateKey(kOwnKey);  // made by someone else first, with the default access list
    ASSERT_TRUE(RememberStagedPackage(Sample(1)));
    const check::AccessList access = check::KeyAccess(HKEY_LOCAL_MACHINE, kOwnKey, kView32);
    ASSERT_TRUE(access.read);
    EXPECT_TRUE(access.isProtected);
    std::vector<std::wstring> sids;
    for (const check::AceText& entry : access.entries) {
        EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(entry.mask, static_cast<DWORD>(KEY_ALL_ACCESS));
        sids.push_back(entry.sid);
    }
    const std::vector<std::wstring> expected = {check::SidText(WinLocalSystemSid),
                                                check::SidText(WinBuiltinAdministratorsSid)};
    EXPECT_EQ(sids, expected);
    ForgetStagedPackage();
}

// Where even the maker's key is missing, it is made with the default access
// list: the updater's settings key, made anew below it by every run, keeps
// what the system gives it and does not get Renovex's strict list.
TEST(StagedPackage, MakersKeyKeepsTheDefaultAccess) {
    DeleteTree(L"SOFTWARE\\Orva");
    CreateKey(L"SOFTWARE\\Microsoft\\Orva check default");  // a key as the system makes it
    const check::AccessList byDefault =
        check::KeyAccess(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Orva check default", kView32);
    DeleteTree(L"SOFTWARE\\Microsoft\\Orva check default");
    ASSERT_TRUE(byDefault.read);

    ASSERT_TRUE(RememberStagedPackage(Sample(2)));
    CreateKey(L"SOFTWARE\\Orva\\ORVA Pathmend");
    for (const wchar_t* path : {L"SOFTWARE\\Orva", L"SOFTWARE\\Orva\\ORVA Pathmend"}) {
        SCOPED_TRACE(Narrow(path));
        const check::AccessList access = check::KeyAccess(HKEY_LOCAL_MACHINE, path, kView32);
        ASSERT_TRUE(access.read);
        EXPECT_FALSE(access.isProtected);
        ASSERT_EQ(access.entries.size(), byDefault.entries.size());
        for (size_t i = 0; i < access.entries.size(); ++i) {
            EXPECT_EQ(access.entries[i].sid, byDefault.entries[i].sid);
            EXPECT_EQ(access.entries[i].mask, byDefault.entries[i].mask);
        }
    }
    ForgetStagedPackage();
    DeleteTree(L"SOFTWARE\\Orva\\ORVA Pathmend");
}

// Anything but 32 bytes of REG_BINARY is no summary; nor is all zeros, which
// is also never written.
TEST(StagedPackage, RecallRefusesWrongTypeOrSize) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Case cases[] = {
        {"31 bytes", REG_BINARY, std::vector<BYTE>(31, 5)},
        {"33 bytes", REG_BINARY, std::vector<BYTE>(33, 5)},
        {"64 bytes", REG_BINARY, std::vector<BYTE>(64, 5)},
        {"empty", REG_BINARY, {}},
        {"32 bytes of text", REG_SZ, std::vector<BYTE>(32, 'a')},
        {"32 bytes of none", REG_NONE, std::vector<BYTE>(32, 5)},
        {"all zeros", REG_BINARY, std::vector<BYTE>(32, 0)},
    };
    for (const Case& c : cases) {
        DeleteTree(kOwnKey);
        SetRaw(kOwnKey, kValue, c.type, c.data);
        Sha256 recalled = Sample(7);
        EXPECT_FALSE(RecallStagedPackage(recalled)) << c.what;
        EXPECT_EQ(recalled, Sample(7)) << c.what;
    }
    // The same value in the 64-bit view is not Renovex's.
    DeleteTree(kOwnKey);
    SetRaw(kOwnKey, kValue, REG_BINARY, std::vector<BYTE>(32, 5), kView64);
    Sha256 recalled = {};
    EXPECT_FALSE(RecallStagedPackage(recalled));
    DeleteTree(kOwnKey, kView64);

    EXPECT_FALSE(RememberStagedPackage(Sha256{}));
    EXPECT_FALSE(KeyExists(kOwnKey));
}
