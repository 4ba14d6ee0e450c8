// Forced removal of an installation folder tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../renovex/app.h"
#include "legacy/legacy_fixture.h"

using namespace harness;

namespace {

const wchar_t kCaption[] = L"ORVA Pathmend";
const wchar_t kBoxText[] =
    L"Failed to remove installation folder of ORVA Pathmend.\n"
    L"Please ensure it's not shared by another process and try again.";

CRenovexApp& App() {
    static CRenovexApp app;
    return app;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string DeleteLine(const std::wstring& path) {
    return "Full path of file to delete: " + Narrow(path) + "\n";
}
std::string FailLine(const std::wstring& path) {
    return "Remove " + Narrow(path) + " failed, errcode = 145\n";
}

// A file that nobody else may open, share or delete while it is held.
orva::UniqueFile Hold(const std::wstring& path) {
    return orva::UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

void MakeReadOnly(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), ::GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
}

// A DACL without entries: nobody may do anything with the file.
bool ShutEveryoneOut(const std::wstring& path) {
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ACL acl;
    ::InitializeAcl(&acl, sizeof(acl), ACL_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE);
    return ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &sd) != 0;
}

}  // namespace

TEST(ForceRemove, MissingFolderOrAFileDoesNothing) {
    const std::wstring dir = FreshWorkDir(L"force-missing");
    WriteFileText(dir + L"\\file.txt", "x");
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();
    App().ForceRemoveFolder((dir + L"\\missing").c_str());
    App().ForceRemoveFolder((dir + L"\\file.txt").c_str());
    EXPECT_TRUE(legacy::OwnTraces().empty());
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(Exists(dir + L"\\file.txt"));
}

TEST(ForceRemove, EmptyReadOnlyFolderGoesWithoutATrace) {
    const std::wstring dir = FreshWorkDir(L"force-empty") + L"\\empty";
    MakeFolders(dir);
    MakeReadOnly(dir);
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();
    App().ForceRemoveFolder(dir.c_str());
    EXPECT_TRUE(legacy::OwnTraces().empty());
    EXPECT_FALSE(Exists(dir));
    EXPECT_EQ(boxes.Count(), 0);
}

// Read-only files and folders, and a file whose access list shuts everyone out.
TEST(ForceRemove, ProtectedTreeGoesEntryByEntry) {
    const std::wstring root = FreshWorkDir(L"force-tree") + L"\\ORVA Pathmend";
    const std::vector<std::wstring> files = {
        root + L"\\Pathmnd.exe", root + L"\\bin\\OPM.exe", root + L"\\bin\\lang\\en.dll",
        root + L"\\data\\ro.txt", root + L"\\data\\locked.dat"};
    for (const auto& f : files) {
        MakeFolders(f.substr(0, f.rfind(L'\\')));
        WriteFileText(f, "content");
    }
    MakeReadOnly(root + L"\\data\\ro.txt");
    MakeReadOnly(root + L"\\bin\\OPM.exe");
    ASSERT_TRUE(ShutEveryoneOut(root + L"\\data\\locked.dat"));
    ASSERT_FALSE(::DeleteFileW((root + L"\\data\\locked.dat").c_str()));
    MakeReadOnly(root + L"\\bin\\lang");
    MakeReadOnly(root);
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();

    App().ForceRemoveFolder(root.c_str());

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(boxes.Count(), 0);
    for (const auto& f : files) EXPECT_TRUE(HasLine(traces, DeleteLine(f))) << Narrow(f);
    for (const wchar_t* sub : {L"\\bin", L"\\bin\\lang", L"\\data"}) {
        EXPECT_TRUE(HasLine(traces, DeleteLine(root + sub))) << Narrow(sub);
    }
    EXPECT_EQ(traces.size(), files.size() + 3);
}

// The box comes for the folder of the held file; Retry after the user has freed
// and removed it takes the rest of the tree. Until then the held file's access
// list names the process's user only, never everyone.
TEST(ForceRemove, HeldFileTwoLevelsDownRetryAfterRelease) {
    const std::wstring root = FreshWorkDir(L"force-held") + L"\\ORVA Pathmend";
    const std::wstring held = root + L"\\a\\b\\held.txt";
    MakeFolders(root + L"\\a\\b");
    WriteFileText(held, "held");
    WriteFileText(root + L"\\z.txt", "z");
    orva::UniqueFile handle = Hold(held);
    ASSERT_TRUE(handle);
    std::vector<std::wstring> heldDacl;
    BoxAnswerer boxes(kCaption, {IDRETRY}, [&](int) {
        heldDacl = legacy::DaclSids(held);
        handle.Reset();
        ::DeleteFileW(held.c_str());
    });
    legacy::OwnTraces();

    App().ForceRemoveFolder(root.c_str());

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_FALSE(Exists(root));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Seen()[0].text, kBoxText);
    EXPECT_EQ(boxes.Seen()[0].caption, kCaption);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), FailLine(root + L"\\a\\b")), 1);
    EXPECT_TRUE(std::find(heldDacl.begin(), heldDacl.end(), L"S-1-1-0") == heldDacl.end());
    EXPECT_TRUE(std::find(heldDacl.begin(), heldDacl.end(), legacy::TokenUserSid()) !=
                heldDacl.end());
}

// Cancel leaves the held file's folder; each folder above it gets its own box,
// and the walk of every parent goes on with its other entries.
TEST(ForceRemove, HeldFileCancelLeavesItsChainAndTheWalkGoesOn) {
    const std::wstring root = FreshWorkDir(L"force-cancel") + L"\\ORVA Pathmend";
    const std::wstring held = root + L"\\a\\b\\held.txt";
    const std::vector<std::wstring> others = {root + L"\\a\\b\\other.txt", root + L"\\a\\s.txt",
                                              root + L"\\a\\c\\x.txt", root + L"\\y\\z.txt",
                                              root + L"\\w.txt"};
    MakeFolders(root + L"\\a\\b");
    WriteFileText(held, "held");
    for (const auto& f : others) {
        MakeFolders(f.substr(0, f.rfind(L'\\')));
        WriteFileText(f, "x");
    }
    orva::UniqueFile handle = Hold(held);
    ASSERT_TRUE(handle);
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();

    App().ForceRemoveFolder(root.c_str());

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(Exists(held));
    for (const auto& f : others) EXPECT_FALSE(Exists(f)) << Narrow(f);
    EXPECT_FALSE(Exists(root + L"\\a\\c"));
    EXPECT_FALSE(Exists(root + L"\\y"));
    EXPECT_EQ(boxes.Count(), 3);
    std::vector<std::string> failures;
    std::copy_if(traces.begin(), traces.end(), std::back_inserter(failures),
                 [](const std::string& l) { return l.rfind("Remove ", 0) == 0; });
    EXPECT_EQ(failures, (std::vector<std::string>{FailLine(root + L"\\a\\b"),
                                                  FailLine(root + L"\\a"), FailLine(root)}));
    handle.Reset();
    RemoveTree(root);
}

// A link inside the tree is removed as a link and never entered: the folder it
// points to keeps its read-only file. Wine cannot remove a link to a folder that
// is not empty (145), so there the link and its folder stay, with the box.
TEST(ForceRemove, LinkIsRemovedAsALinkAndNeverFollowed) {
    const std::wstring tree = L"C:\\t\\links\\tree";
    const std::wstring canaryFile = L"C:\\t\\links\\canary\\keep.txt";
    ASSERT_TRUE(::GetFileAttributesW((tree + L"\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();

    App().ForceRemoveFolder(tree.c_str());

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(Exists(canaryFile));
    EXPECT_TRUE(::GetFileAttributesW(canaryFile.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(HasLine(traces, DeleteLine(tree + L"\\link\\keep.txt")));
    EXPECT_TRUE(HasLine(traces, "Link not followed: " + Narrow(tree) + "\\link\n"));
    EXPECT_FALSE(Exists(tree + L"\\file.txt"));
    EXPECT_TRUE(Exists(tree + L"\\link"));
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(HasLine(traces, FailLine(tree)));
}

// Nothing but an absolute folder below a drive's root is ever removed. R: is a
// sandbox drive whose root holds the folder "keep".
TEST(ForceRemove, RefusesRootsBareDrivesAndRelativePaths) {
    ASSERT_TRUE(::SetCurrentDirectoryW(L"R:\\"));
    ASSERT_TRUE(Exists(L"R:\\keep\\keep.txt"));
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    const wchar_t* refused[] = {L"",          L"R:",         L"R:\\",      L"keep",
                                L"\\keep",    L"R:keep",     L"R:\\keep\\", L"R:\\keep\\..",
                                L"R:\\.\\keep", L"R:/keep",  L"\\\\?\\R:\\keep"};
    for (const wchar_t* path : refused) {
        legacy::OwnTraces();
        App().ForceRemoveFolder(path);
        EXPECT_EQ(legacy::OwnTraces(),
                  std::vector<std::string>{
                      "Refused to remove a folder that is not below a drive's root: " +
                      Narrow(path) + "\n"})
            << Narrow(path);
        EXPECT_TRUE(Exists(L"R:\\keep\\keep.txt")) << Narrow(path);
    }
    App().ForceRemoveFolder(nullptr);
    EXPECT_TRUE(Exists(L"R:\\keep\\keep.txt"));
    EXPECT_EQ(boxes.Count(), 0);
    ::SetCurrentDirectoryW(L"C:\\");
}

// An entry whose path would not fit the 1024-character buffer is skipped, never
// cut into the path of something else; its folder then stays with the box.
TEST(ForceRemove, EntryPathTooLongIsSkipped) {
    std::wstring deep = FreshWorkDir(L"force-long");
    const std::wstring part(150, L'd');
    while (deep.size() < 900) {
        deep += L"\\" + part;
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr)) << deep.size();
    }
    const std::wstring longName(1100 - deep.size(), L'f');
    const std::wstring entry = deep + L"\\" + longName;
    WriteFileText(entry, "x");
    ASSERT_TRUE(Exists(entry));
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();

    App().ForceRemoveFolder(deep.c_str());

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(Exists(entry));
    // The trace line keeps its first 255 characters.
    EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                            [](const std::string& l) {
                                return l.rfind("Path too long, entry skipped: fff", 0) == 0;
                            }),
              1);
    EXPECT_EQ(boxes.Count(), 1);
}
