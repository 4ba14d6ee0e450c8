// Owner, access list and privileges as far as Wine keeps them: Wine stores no
// owner of its own (it reads back as the process's user) and its
// AdjustTokenPrivileges never reports ERROR_NOT_ALL_ASSIGNED.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../renovex/app.h"
#include "legacy/legacy_fixture.h"

using namespace harness;

namespace {

CRenovexApp& App() {
    static CRenovexApp app;
    return app;
}

orva::UniqueHandle OwnToken(DWORD access) {
    orva::UniqueHandle token;
    ::OpenProcessToken(::GetCurrentProcess(), access, token.Put());
    return token;
}

bool Enabled(const wchar_t* privilege) {
    const std::vector<std::wstring> names = legacy::EnabledPrivileges();
    return std::find(names.begin(), names.end(), privilege) != names.end();
}

// "domain\name" of the process's user.
std::wstring UserAccount() {
    orva::UniqueHandle token = OwnToken(TOKEN_QUERY);
    alignas(8) BYTE buffer[1024] = {};
    DWORD length = 0;
    ::GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &length);
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameChars = 256, domainChars = 256;
    SID_NAME_USE use;
    ::LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name, &nameChars,
                        domain, &domainChars, &use);
    return std::wstring(domain) + L"\\" + name;
}

const wchar_t kTakeOwnership[] = L"SeTakeOwnershipPrivilege";

}  // namespace

TEST(ForceRemoveSecurity, SetPrivilegeResults) {
    orva::UniqueHandle token = OwnToken(TOKEN_READ | TOKEN_ADJUST_PRIVILEGES);
    ASSERT_TRUE(token);
    EXPECT_EQ(App().SetPrivilege(token.Get(), kTakeOwnership, 0), 1);
    EXPECT_TRUE(Enabled(kTakeOwnership));
    EXPECT_EQ(App().SetPrivilege(token.Get(), L"SeNoSuchPrivilege", 0), 0);
    EXPECT_EQ(App().SetPrivilege(token.Get(), nullptr, 0), 0);
    // The disable flag disables every privilege, whatever the name.
    EXPECT_EQ(App().SetPrivilege(token.Get(), L"SeBackupPrivilege", 1), 1);
    EXPECT_TRUE(legacy::EnabledPrivileges().empty());
    // A token opened without the right to adjust it.
    orva::UniqueHandle readOnly = OwnToken(TOKEN_QUERY);
    EXPECT_EQ(App().SetPrivilege(readOnly.Get(), kTakeOwnership, 0), 0);
    EXPECT_FALSE(Enabled(kTakeOwnership));
}

// The owner becomes the process's user; a failure disables every privilege of
// the token until the next success enables the one it needs again.
TEST(ForceRemoveSecurity, TakeOwnershipResults) {
    const std::wstring file = FreshWorkDir(L"security-owner") + L"\\owned.txt";
    WriteFileText(file, "x");
    EXPECT_EQ(App().TakeOwnership(file.c_str()), 1);
    EXPECT_EQ(legacy::OwnerSid(file), legacy::TokenUserSid());
    EXPECT_TRUE(Enabled(kTakeOwnership));

    EXPECT_EQ(App().TakeOwnership((file + L".missing").c_str()), 0);
    EXPECT_TRUE(legacy::EnabledPrivileges().empty());

    EXPECT_EQ(App().TakeOwnership(file.c_str()), 1);
    EXPECT_TRUE(Enabled(kTakeOwnership));
}

// The access list set holds the one account given; a file that shut everyone
// out can be deleted again once its owner has been granted access.
TEST(ForceRemoveSecurity, GrantAccessResults) {
    const std::wstring dir = FreshWorkDir(L"security-grant");
    const std::wstring file = dir + L"\\granted.txt";
    WriteFileText(file, "x");
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    ::InitializeAcl(&empty, sizeof(empty), ACL_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE);
    ASSERT_TRUE(::SetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, &sd));
    ASSERT_FALSE(::DeleteFileW(file.c_str()));

    const std::wstring account = UserAccount();
    EXPECT_EQ(App().GrantAccess(file.c_str(), account.c_str(), GENERIC_ALL), 1);
    const std::vector<std::wstring> sids = legacy::DaclSids(file);
    EXPECT_TRUE(std::find(sids.begin(), sids.end(), legacy::TokenUserSid()) != sids.end());
    EXPECT_TRUE(std::find(sids.begin(), sids.end(), L"S-1-1-0") == sids.end());

    EXPECT_EQ(App().GrantAccess(file.c_str(), L"No Such Account 4711", GENERIC_ALL), 0);
    EXPECT_EQ(App().GrantAccess(file.c_str(), L"", GENERIC_ALL), 0);
    EXPECT_EQ(App().GrantAccess(file.c_str(), nullptr, GENERIC_ALL), 0);
    EXPECT_EQ(App().GrantAccess((dir + L"\\missing.txt").c_str(), account.c_str(), GENERIC_ALL), 0);
    EXPECT_TRUE(::DeleteFileW(file.c_str()));
}
