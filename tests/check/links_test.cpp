// Links in a package are never entered or followed: a package that holds one
// has no digest and is not made admin-only through it, and the canary behind
// the link keeps its content and its access. The links are Unix symbolic links
// made by package-links.sh, which Wine lists as reparse points.
#include <gtest/gtest.h>

#include "../../renovex/package_check.h"
#include "check/check_fixture.h"
#include "harness/harness.h"

using namespace harness;

namespace {

const wchar_t kLinks[] = L"C:\\t\\pkglinks";

std::wstring At(const wchar_t* relative) { return std::wstring(kLinks) + L"\\" + relative; }

DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

}  // namespace

TEST(PackageLinks, IsReparsePointTellsLinksFromFolders) {
    EXPECT_TRUE(IsReparsePoint(At(L"package\\1234\\data\\link").c_str()));
    EXPECT_TRUE(IsReparsePoint(At(L"toplink").c_str()));
    EXPECT_FALSE(IsReparsePoint(At(L"package\\1234").c_str()));
    EXPECT_FALSE(IsReparsePoint(At(L"package\\1234\\setup.exe").c_str()));
    EXPECT_FALSE(IsReparsePoint(At(L"no such thing").c_str()));
    EXPECT_FALSE(IsReparsePoint(nullptr));
}

TEST(PackageLinks, LinkInsideThePackageFailsTheDigest) {
    check::OwnTraces();
    PackageDigest digest;
    EXPECT_FALSE(TakePackageDigest(At(L"package").c_str(), digest));
    EXPECT_TRUE(digest.files.empty());
    EXPECT_TRUE(check::AnyTraceContains(
        check::OwnTraces(), "Package check: link not followed: C:\\t\\pkglinks\\package\\1234\\data\\link"));
}

TEST(PackageLinks, LinkInPlaceOfThePackageFailsTheDigest) {
    check::OwnTraces();
    PackageDigest digest;
    EXPECT_FALSE(TakePackageDigest(At(L"toplink").c_str(), digest));
    EXPECT_TRUE(check::AnyTraceContains(check::OwnTraces(),
                                        "Package check: link not followed: C:\\t\\pkglinks\\toplink"));
}

// The rest of the tree is still made admin-only, the link is left as it is,
// and the answer says that not every entry could be reset.
TEST(PackageLinks, MakeAdminOnlyNeverReachesThroughALink) {
    const std::wstring canaryFile = At(L"canary\\keep.txt");
    const DWORD before = Attributes(canaryFile);
    ASSERT_NE(before, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(before & FILE_ATTRIBUTE_READONLY);
    const check::AccessList canaryAccess = check::FileAccess(canaryFile);
    check::OwnTraces();

    EXPECT_FALSE(MakeAdminOnly(At(L"package").c_str()));
    EXPECT_FALSE(MakeAdminOnly(At(L"toplink").c_str()));

    const std::vector<std::string> traces = check::OwnTraces();
    EXPECT_TRUE(check::AnyTraceContains(
        traces, "Package check: link not followed: C:\\t\\pkglinks\\package\\1234\\data\\link"));
    EXPECT_TRUE(check::AnyTraceContains(traces,
                                        "Package check: link not followed: C:\\t\\pkglinks\\toplink"));
    EXPECT_EQ(ReadFileText(canaryFile), "canary\n");
    EXPECT_EQ(Attributes(canaryFile), before);
    const check::AccessList after = check::FileAccess(canaryFile);
    ASSERT_EQ(after.entries.size(), canaryAccess.entries.size());
    for (size_t i = 0; i < after.entries.size(); ++i) {
        EXPECT_EQ(after.entries[i].sid, canaryAccess.entries[i].sid);
        EXPECT_EQ(after.entries[i].mask, canaryAccess.entries[i].mask);
    }
    EXPECT_TRUE(IsReparsePoint(At(L"package\\1234\\data\\link").c_str()));
}
