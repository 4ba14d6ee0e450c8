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

// The SID of the process's user, in a buffer of its own.
std::vector<BYTE> UserSid() {
    orva::UniqueHandle token = OwnToken(TOKEN_QUERY);
    alignas(8) BYTE buffer[1024] = {};
    DWORD length = 0;
    ::GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &length);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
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

// The access list set holds the one SID given, taken as it is (no account name
// is looked up); a file that shut everyone out can be deleted again once its
// owner has been granted access. No SID, a malformed one or a missing file
// grants nothing.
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

    std::vector<BYTE> user = UserSid();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(App().GrantAccess(file.c_str(), user.data(), GENERIC_ALL), 1);
    // Wine rebuilds the list from Unix mode bits (it adds SYSTEM), so only the
    // user's entry and the absence of everyone's are checked.
    const std::vector<std::wstring> sids = legacy::DaclSids(file);
    EXPECT_TRUE(std::find(sids.begin(), sids.end(), legacy::TokenUserSid()) != sids.end());
    EXPECT_TRUE(std::find(sids.begin(), sids.end(), L"S-1-1-0") == sids.end());

    std::vector<BYTE> malformed = user;
    malformed[0] = 9;  // an unknown SID revision
    EXPECT_EQ(App().GrantAccess(file.c_str(), malformed.data(), GENERIC_ALL), 0);
    EXPECT_EQ(App().GrantAccess(file.c_str(), nullptr, GENERIC_ALL), 0);
    EXPECT_EQ(App().GrantAccess((dir + L"\\missing.txt").c_str(), user.data(), GENERIC_ALL), 0);
    EXPECT_TRUE(::DeleteFileW(file.c_str()));
}
