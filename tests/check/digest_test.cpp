// The digest of a package folder: every file by its relative name with the
// SHA-256 of its bytes, through CNG and, where CNG is missing, CryptoAPI.
#include <gtest/gtest.h>

#include "../../renovex/package_check.h"
#include "../../renovex/package_hash.h"
#include "check/check_fixture.h"
#include "harness/harness.h"

using namespace harness;

namespace {

const char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const size_t kBigSize = 2 * package_hash::kChunkBytes + 17;

std::string HashOf(package_hash::SourceOpener opener, const std::string& bytes) {
    std::unique_ptr<package_hash::Sha256Source> source = opener();
    if (!source) return "<no source>";
    Sha256 value = {};
    if (!package_hash::HashBytes(*source, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()), value)) {
        return "<failed>";
    }
    return check::Hex(value);
}

// A package of several folders: an empty file, a file larger than one read,
// an empty folder, and names whose ordinal order differs from a case-blind one.
std::wstring LayOutPackage(const std::wstring& name) {
    const std::wstring root = FreshWorkDir(name) + L"\\1234";
    check::WriteBytes(root + L"\\setup.exe", "abc");
    check::WriteBytes(root + L"\\Setup.ini", "[setup]\r\n");
    check::WriteBytes(root + L"\\empty.dat", "");
    check::WriteBytes(root + L"\\data\\deep\\big.bin", check::Pattern(kBigSize));
    check::WriteBytes(root + L"\\data\\a.txt", "a");
    MakeFolders(root + L"\\data\\nothing");
    return root;
}

struct SourceCase {
    const char* name;
    package_hash::SourceOpener opener;
};
const SourceCase kSources[] = {
    {"CNG", package_hash::OpenCngSha256},
    {"CryptoAPI", package_hash::OpenCryptoApiSha256},
};

}  // namespace

// Both sources know SHA-256 here, and give the standard values for "abc", for
// nothing, and for a million times "a" fed as one piece.
TEST(PackageDigest, KnownValuesThroughCngAndCryptoApi) {
    for (const SourceCase& source : kSources) {
        SCOPED_TRACE(source.name);
        EXPECT_EQ(HashOf(source.opener, "abc"), kAbc);
        EXPECT_EQ(HashOf(source.opener, ""), kEmpty);
        EXPECT_EQ(HashOf(source.opener, std::string(1000000, 'a')),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }
}

// Every file, by its name relative to the package folder as the listing gives
// it, in ordinal order; empty folders are not listed; the big file is hashed in
// pieces and gives the same value as in one piece.
TEST(PackageDigest, SmallTreeListsEveryFileInOrdinalOrder) {
    const std::wstring root = LayOutPackage(L"digest-tree");
    PackageDigest digest;
    ASSERT_TRUE(TakePackageDigest(root.c_str(), digest));
    const std::vector<std::string> expected = {"Setup.ini", "data\\a.txt", "data\\deep\\big.bin",
                                               "empty.dat", "setup.exe"};
    EXPECT_EQ(check::Names(digest), expected);
    ASSERT_EQ(digest.files.size(), expected.size());
    EXPECT_EQ(check::Hex(digest.files[2].sha256),
              HashOf(package_hash::OpenSha256, check::Pattern(kBigSize)));
    EXPECT_EQ(check::Hex(digest.files[3].sha256), kEmpty);
    EXPECT_EQ(check::Hex(digest.files[4].sha256), kAbc);

    // The same tree again gives the same digest and summary.
    PackageDigest again;
    ASSERT_TRUE(TakePackageDigest(root.c_str(), again));
    EXPECT_EQ(DescribeDifference(digest, again), L"");
    EXPECT_EQ(digest.Summary(), again.Summary());
    EXPECT_NE(check::Hex(digest.Summary()), std::string(64, '0'));
}

// The CryptoAPI fallback gives exactly the digest CNG gives.
TEST(PackageDigest, CngAndCryptoApiGiveTheSameDigest) {
    const std::wstring root = LayOutPackage(L"digest-sources");
    PackageDigest cng, cryptoApi;
    ASSERT_TRUE(package_hash::TakePackageDigestWith(root.c_str(), package_hash::OpenCngSha256, cng));
    ASSERT_TRUE(package_hash::TakePackageDigestWith(root.c_str(), package_hash::OpenCryptoApiSha256,
                                                    cryptoApi));
    ASSERT_EQ(cng.files.size(), 5u);
    EXPECT_EQ(check::Names(cng), check::Names(cryptoApi));
    for (size_t i = 0; i < cng.files.size(); ++i) {
        EXPECT_EQ(cng.files[i].sha256, cryptoApi.files[i].sha256) << check::Names(cng)[i];
    }
}

// Where no SHA-256 is at hand the digest fails, traced, and lists nothing.
TEST(PackageDigest, NoHashAtHandFailsTraced) {
    const std::wstring root = LayOutPackage(L"digest-nohash");
    PackageDigest digest;
    digest.files.push_back({L"stale", {}});
    check::OwnTraces();
    const package_hash::SourceOpener none = [] {
        return std::unique_ptr<package_hash::Sha256Source>();
    };
    EXPECT_FALSE(package_hash::TakePackageDigestWith(root.c_str(), none, digest));
    EXPECT_TRUE(digest.files.empty());
    EXPECT_TRUE(check::AnyTraceContains(check::OwnTraces(), "Package check: no SHA-256 at hand"));
}

// A missing folder, a file in place of a folder, and a file that someone holds
// open for writing: no digest, and a trace that names the path.
TEST(PackageDigest, UnreadablePackageFailsTraced) {
    const std::wstring root = LayOutPackage(L"digest-unreadable");
    PackageDigest digest;
    check::OwnTraces();
    EXPECT_FALSE(TakePackageDigest((root + L"\\missing").c_str(), digest));
    EXPECT_FALSE(TakePackageDigest((root + L"\\setup.exe").c_str(), digest));
    EXPECT_TRUE(check::AnyTraceContains(check::OwnTraces(), "Package check: no folder at"));

    // A writer shares with nobody who reads only: the check must not read
    // bytes that can change under it.
    orva::UniqueFile writer(::CreateFileW((root + L"\\setup.exe").c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(TakePackageDigest(root.c_str(), digest));
    EXPECT_TRUE(digest.files.empty());
    EXPECT_TRUE(check::AnyTraceContains(check::OwnTraces(), "Package check: cannot read"));
    writer.Reset();
    EXPECT_TRUE(TakePackageDigest(root.c_str(), digest));
}

// The summary depends on every name and every hash, and on where a name ends.
TEST(PackageDigest, SummaryChangesWithAnyNameOrHash) {
    PackageDigest base;
    base.files = {{L"a", {}}, {L"bc", {}}};
    base.files[1].sha256[0] = 1;
    PackageDigest renamed = base;
    renamed.files[0].name = L"ab";
    renamed.files[1].name = L"c";
    PackageDigest rehashed = base;
    rehashed.files[1].sha256[31] = 1;
    PackageDigest shorter = base;
    shorter.files.pop_back();
    const Sha256 summary = base.Summary();
    EXPECT_NE(check::Hex(summary), std::string(64, '0'));
    EXPECT_NE(summary, renamed.Summary());
    EXPECT_NE(summary, rehashed.Summary());
    EXPECT_NE(summary, shorter.Summary());
    EXPECT_NE(summary, PackageDigest().Summary());
}

// The first difference between what left and what came back.
TEST(PackageDigest, DescribeDifferenceTable) {
    Sha256 one = {}, two = {};
    one[0] = 1;
    two[0] = 2;
    const PackageDigest left = {{{L"1234\\a.dll", one}, {L"1234\\setup.exe", one}}};
    struct Case {
        const char* what;
        PackageDigest actual;
        std::wstring expected;
    };
    const Case cases[] = {
        {"same", left, L""},
        {"changed", {{{L"1234\\a.dll", one}, {L"1234\\setup.exe", two}}}, L"changed: 1234\\setup.exe"},
        {"missing first", {{{L"1234\\setup.exe", one}}}, L"missing: 1234\\a.dll"},
        {"missing last", {{{L"1234\\a.dll", one}}}, L"missing: 1234\\setup.exe"},
        {"extra between",
         {{{L"1234\\a.dll", one}, {L"1234\\b.dll", one}, {L"1234\\setup.exe", one}}},
         L"extra: 1234\\b.dll"},
        {"extra last",
         {{{L"1234\\a.dll", one}, {L"1234\\setup.exe", one}, {L"1234\\x", one}}},
         L"extra: 1234\\x"},
        {"renamed by case", {{{L"1234\\a.dll", one}, {L"1234\\Setup.exe", one}}},
         L"extra: 1234\\Setup.exe"},
        {"nothing came back", {}, L"missing: 1234\\a.dll"},
        {"first difference wins", {{{L"1234\\a.dll", two}, {L"1234\\z", one}}},
         L"changed: 1234\\a.dll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeDifference(left, c.actual), c.expected) << c.what;
    }
    EXPECT_EQ(DescribeDifference(PackageDigest(), left), L"extra: 1234\\a.dll");
}
