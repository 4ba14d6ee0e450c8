// A package folder made writable by administrators only: owner the
// Administrators group, access lists inherited from the folder's parent and
// nothing of their own, through the whole tree. Wine stores no owners (they
// read back as the process's user), so what shows here is that every entry
// is reset and that its access then is the parent's.
#include <gtest/gtest.h>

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

bool HasOnlyInheritedEntries(const check::AccessList& access) {
    if (!access.read || access.isProtected || access.entries.empty()) return false;
    for (const check::AceText& entry : access.entries) {
        if (!(entry.flags & INHERITED_ACE)) return false;
    }
    return true;
}

std::vector<std::wstring> Sids(const check::AccessList& access) {
    std::vector<std::wstring> sids;
    for (const check::AceText& entry : access.entries) sids.push_back(entry.sid);
    return sids;
}

}  // namespace

TEST(AdminOnly, EveryEntryGetsTheParentsInheritedAccess_OwnerNotStoredUnderWine) {
    const std::wstring parent = LayOutParent(L"adminonly-tree");
    const std::wstring package = parent + L"\\1234";
    check::WriteBytes(package + L"\\setup.exe", "setup");
    check::WriteBytes(package + L"\\data\\a.txt", "a");
    check::WriteBytes(package + L"\\data\\denied.txt", "denied");
    check::WriteBytes(package + L"\\data\\deep\\open.txt", "open");
    MakeFolders(package + L"\\empty");
    // What a user's program might have done to the package meanwhile: a file
    // nobody can open, a folder of its own access that lets everyone write.
    ASSERT_TRUE(check::DenyEveryone(package + L"\\data\\denied.txt"));
    ASSERT_FALSE(check::CanOpen(package + L"\\data\\denied.txt", GENERIC_READ));
    ASSERT_TRUE(check::SetProtectedAccess(package + L"\\data\\deep", {{WinWorldSid, GENERIC_ALL}}));

    check::OwnTraces();
    EXPECT_TRUE(MakeAdminOnly(package.c_str()));
    EXPECT_FALSE(check::AnyTraceContains(check::OwnTraces(), "Package check:"));

    const check::AccessList parentAccess = check::FileAccess(parent);
    const std::vector<const wchar_t*> entries = {
        L"", L"\\setup.exe", L"\\data", L"\\data\\a.txt", L"\\data\\denied.txt",
        L"\\data\\deep", L"\\data\\deep\\open.txt", L"\\empty"};
    for (const wchar_t* relative : entries) {
        const std::wstring path = package + relative;
        SCOPED_TRACE(Narrow(path));
        const check::AccessList access = check::FileAccess(path);
        EXPECT_TRUE(HasOnlyInheritedEntries(access));
        EXPECT_EQ(Sids(access), Sids(parentAccess));
    }
    EXPECT_TRUE(check::CanOpen(package + L"\\data\\denied.txt", GENERIC_READ));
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
