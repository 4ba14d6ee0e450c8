// A package folder made writable by administrators only: owner the
// Administrators group, access lists inherited from the folder's parent and
// nothing of their own, through the whole tree. Wine stores no owners (they
// read back as the process's user), so what shows here is that every entry
// is reset and that its access then is the parent's.
#include <gtest/gtest.h>

#include <utility>

#include "../../renovex/package_check.h"
#include "check/check_fixture.h"
#include "harness/harness.h"

using namespace harness;

namespace {

// The parent the package comes back into: administrators and SYSTEM may do
// anything, users may read, and all of it is passed on to what lies below.
std::wstring LayOutParent(const std::wstring& name) {
    const std::wstring parent = FreshWorkDir(name) + L"\\Temp";
    MakeFolders(parent);
    const bool set = check::SetProtectedAccess(
        parent, {{WinBuiltinAdministratorsSid, GENERIC_ALL},
                 {WinLocalSystemSid, GENERIC_ALL},
                 {WinBuiltinUsersSid, GENERIC_READ | GENERIC_EXECUTE}});
    EXPECT_TRUE(set);
    return parent;
}

// Who may do what, in order; Wine reads back the access that its Unix mode
// bits give, so neither the inherited flag nor the protection shows there.
std::vector<std::pair<std::wstring, DWORD>> Grants(const check::AccessList& access) {
    std::vector<std::pair<std::wstring, DWORD>> grants;
    for (const check::AceText& entry : access.entries) {
        grants.emplace_back(entry.sid + (entry.type == ACCESS_DENIED_ACE_TYPE ? L" denied" : L""),
                            entry.mask);
    }
    return grants;
}

}  // namespace

// Under Wine the access that shows is the one the Unix mode bits give (and the
// tests run as root, whom no mode bits stop), and owners are not stored: what
// shows is that every entry, the shut and the wide-open ones included, is
// reset to what its parent passes on, and that the call reports success for
// all of them.
TEST(AdminOnly, EveryEntryGetsTheParentsInheritedAccess_OwnerNotStoredUnderWine) {
    const std::wstring parent = LayOutParent(L"adminonly-tree");
    const std::wstring package = parent + L"\\1234";
    check::WriteBytes(package + L"\\setup.exe", "setup");
    check::WriteBytes(package + L"\\data\\a.txt", "a");
    check::WriteBytes(package + L"\\data\\denied.txt", "denied");
    check::WriteBytes(package + L"\\data\\deep\\open.txt", "open");
    MakeFolders(package + L"\\empty");
    // What a user's program might have done to the package meanwhile: a file
    // shut to everyone, a folder of its own access that lets everyone write.
    const auto parentGrants = Grants(check::FileAccess(parent));
    ASSERT_FALSE(parentGrants.empty());
    ASSERT_TRUE(check::DenyEveryone(package + L"\\data\\denied.txt"));
    ASSERT_NE(Grants(check::FileAccess(package + L"\\data\\denied.txt")), parentGrants);
    ASSERT_TRUE(check::SetProtectedAccess(package + L"\\data\\deep", {{WinWorldSid, GENERIC_ALL}}));
    ASSERT_NE(Grants(check::FileAccess(package + L"\\data\\deep")), parentGrants);

    check::OwnTraces();
    EXPECT_TRUE(MakeAdminOnly(package.c_str()));
    EXPECT_FALSE(check::AnyTraceContains(check::OwnTraces(), "Package check:"));

    const std::vector<const wchar_t*> entries = {
        L"", L"\\setup.exe", L"\\data", L"\\data\\a.txt", L"\\data\\denied.txt",
        L"\\data\\deep", L"\\data\\deep\\open.txt", L"\\empty"};
    for (const wchar_t* relative : entries) {
        const std::wstring path = package + relative;
        SCOPED_TRACE(Narrow(path));
        const check::AccessList access = check::FileAccess(path);
        ASSERT_TRUE(access.read);
        EXPECT_FALSE(access.isProtected);
        EXPECT_EQ(Grants(access), parentGrants);
    }
    EXPECT_EQ(ReadFileText(package + L"\\data\\denied.txt"), "denied");
}

TEST(AdminOnly, MissingFolderOrFileIsRefusedTraced) {
    const std::wstring parent = FreshWorkDir(L"adminonly-missing");
    check::WriteBytes(parent + L"\\file.txt", "x");
    check::OwnTraces();
    EXPECT_FALSE(MakeAdminOnly((parent + L"\\missing").c_str()));
    EXPECT_FALSE(MakeAdminOnly((parent + L"\\file.txt").c_str()));
    EXPECT_FALSE(MakeAdminOnly(nullptr));
    EXPECT_TRUE(check::AnyTraceContains(check::OwnTraces(), "Package check: no folder at"));
}
