// Telling the old build's own folder from the system's shared folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../renovex/old_build_folder.h"
#include "../../renovex/path_compare.h"
#include "legacy/legacy_fixture.h"

using namespace harness;

namespace {

bool Lists(const std::vector<std::wstring>& folders, const std::wstring& folder) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& f) {
        return _wcsicmp(f.c_str(), folder.c_str()) == 0;
    });
}

}  // namespace

// Both views of Program Files, the Windows and system folders, ProgramData, the
// users' root, the profile and the start menu, as this prefix has them.
TEST(OldBuildFolder, SystemFoldersOfBothViews) {
    const std::vector<std::wstring> folders = SystemFolders();
    for (const wchar_t* folder :
         {L"C:\\windows", L"C:\\windows\\system32", L"C:\\windows\\syswow64",
          L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\Program Files\\Common Files",
          L"C:\\Program Files (x86)\\Common Files", L"C:\\ProgramData", L"C:\\users",
          L"C:\\users\\Public", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
          L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"}) {
        EXPECT_TRUE(Lists(folders, folder)) << Narrow(folder);
    }
    EXPECT_TRUE(Lists(folders, legacy::CommonPrograms()));
    EXPECT_EQ(WindowsFolder(), L"C:\\windows");
}

TEST(OldBuildFolder, SystemFolderOrAboveByWholeComponents) {
    const std::vector<std::wstring> system = {L"C:\\Windows", L"C:\\Program Files (x86)",
                                              L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
                                              L"C:\\Users\\"};
    const struct {
        const wchar_t* folder;
        bool refused;
    } cases[] = {
        {L"C:\\Windows", true},
        {L"c:\\WINDOWS\\", true},
        {L"C:", true},
        {L"C:\\ProgramData", true},
        {L"C:\\ProgramData\\Microsoft", true},
        {L"C:\\users", true},
        {L"C:\\Program Files (x86)\\ORVA\\ORVA Pathmend", false},
        {L"C:\\Program Files", false},  // a part of a component is no folder above
        {L"C:\\Win", false},
        {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ORVA", false},
        {L"D:\\Windows", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSystemFolderOrAbove(c.folder, system), c.refused) << Narrow(c.folder);
    }
}

TEST(OldBuildFolder, LiesInsideIsStrictlyBelow) {
    EXPECT_TRUE(LiesInside(L"C:\\Windows\\Help", L"C:\\windows"));
    EXPECT_TRUE(LiesInside(L"c:\\windows\\a\\b\\", L"C:\\Windows\\"));
    EXPECT_FALSE(LiesInside(L"C:\\Windows", L"C:\\Windows"));
    EXPECT_FALSE(LiesInside(L"C:\\WindowsApps\\x", L"C:\\Windows"));
    EXPECT_FALSE(LiesInside(L"C:\\x", L""));
}

// Only a file directly in the folder counts; a folder of that name does not.
TEST(OldBuildFolder, HoldsOldBuildProgramAsAFile) {
    const std::wstring dir = FreshWorkDir(L"old-build-folder");
    EXPECT_FALSE(HoldsOldBuildProgram(dir));
    MakeFolders(dir + L"\\OPM.exe");
    MakeFolders(dir + L"\\sub");
    WriteFileText(dir + L"\\sub\\Pathmnd.exe", "x");
    EXPECT_FALSE(HoldsOldBuildProgram(dir));
    WriteFileText(dir + L"\\pathmnd.EXE", "x");
    EXPECT_TRUE(HoldsOldBuildProgram(dir));
}

// Short names and ".." are resolved before the comparison.
TEST(OldBuildFolder, LongFullPathResolvesShortNamesAndDots) {
    EXPECT_EQ(LongFullPath(L"C:\\Program Files (x86)\\ORVA\\.."), L"C:\\Program Files (x86)");
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_GT(::GetShortPathNameW(L"C:\\Program Files (x86)", shortPath, MAX_PATH), 0u);
    EXPECT_EQ(LongFullPath(shortPath), L"C:\\Program Files (x86)");
    EXPECT_EQ(LongFullPath(L"C:\\missing-folder\\x"), L"C:\\missing-folder\\x");
}
