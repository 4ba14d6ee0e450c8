// Removal of an InstallShield-based build, laid out for real: its registration,
// the updater's settings key, the installation folder, the start-menu shortcut,
// running programs and Task Scheduler tasks.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "harness/trace_order.h"
#include "../../renovex/app.h"
#include "legacy/legacy_fixture.h"
#include "run/run_fixture.h"

using namespace harness;

namespace {

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kRegistration[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7D3C2B1A-5E4F-4A39-8B21-0C9E2F6A2910}";
const wchar_t kSettings[] = L"SOFTWARE\\Orva\\ORVA Pathmend";
const wchar_t kCaption[] = L"ORVA Pathmend";
const wchar_t kRoot[] = L"\\";
const wchar_t kSubfolder[] = L"\\ORVA Tests";
const wchar_t kTask[] = L"ORVA Pathmend";
const wchar_t kOtherTask[] = L"ORVA Tests Other";

CRenovexApp& App() {
    static CRenovexApp app;
    return app;
}

// Lines of `want` appear in `traces` in this order (others may come between).
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The names in a folder, for a failure message.
std::string Listing(const std::wstring& folder) {
    std::string names;
    WIN32_FIND_DATAW data;
    orva::UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    while (find) {
        names += Narrow(data.cFileName) + " ";
        if (!::FindNextFileW(find.Get(), &data)) break;
    }
    return names;
}

// An old installation with everything around it; what a test leaves running or
// registered is cleaned up at its end.
class LegacyInstall : public ::testing::Test {
protected:
    void LayOut(const std::wstring& name) {
        work_ = FreshWorkDir(name);
        install_ = work_ + L"\\Program Files\\ORVA\\ORVA Pathmend";
        ClearStartMenuAndRegistrations();
        LayOutFolder();
        RegisterBuild();
        legacy::DeleteTask(kRoot, kTask);
        ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kTask));
        ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kOtherTask));
        ASSERT_TRUE(legacy::RegisterLogonTask(kSubfolder, kTask));
        MakeFolders(legacy::UtilityFolder() + L"\\ORVA Voltrix");
        WriteFileText(legacy::UtilityFolder() + L"\\ORVA Voltrix\\Voltrix.lnk", "sibling");
    }

    void StartPrograms() {
        pathmnd_ = legacy::StartSleeper(install_, L"Pathmnd.exe");
        opm_ = legacy::StartSleeper(install_, L"OPM.exe");
        other_ = legacy::StartSleeper(work_ + L"\\other", L"Other.exe");
        ASSERT_TRUE(pathmnd_.process && opm_.process && other_.process);
        ::Sleep(500);
    }

    void AddShortcut(const std::wstring& name, const std::wstring& target) {
        MakeFolders(legacy::ShortcutFolder());
        ASSERT_TRUE(legacy::MakeShortcut(legacy::ShortcutFolder() + L"\\" + name, target));
    }

    // A pending self-update of the updater beside the old build; the settings key
    // gets values the run must write again and one it must drop. Returns the
    // package folder, which holds a recording setup.exe; packageFiles_ is what it
    // holds, to be found whole after the run.
    std::wstring PendingUpdate() {
        const std::wstring updater = work_ + L"\\Updater";
        const std::wstring package = updater + L"\\Temp\\1234";
        MakeFolders(package);
        ::CopyFileW(BinPath(L"stub.exe").c_str(), (package + L"\\setup.exe").c_str(), FALSE);
        WriteFileText(updater + L"\\process.xml", "<process/>");
        runfx::FillPackage(package);
        packageFiles_ = runfx::FilesBelow(package);
        SetString(kSettings, L"SelfUpdating", L"1");
        SetString(kSettings, L"Path", package);
        SetDword(kSettings, L"Frequency", 7);
        SetString(kSettings, L"Leftover", L"gone after the rewrite");
        SetString(kSettings + std::wstring(L"\\2.9.10"), L"x", L"old");
        return package;
    }

    // The settings key was deleted and written again from what the run loaded.
    static void ExpectSettingsRewritten(const std::wstring& package) {
        EXPECT_EQ(GetValue(kSettings, L"Path").Text(), package);
        EXPECT_EQ(GetValue(kSettings, L"Frequency").Number(), 7u);
        EXPECT_FALSE(GetValue(kSettings, L"Leftover").present);
        EXPECT_TRUE(SubkeyNames(kSettings).empty());
    }

    void TearDown() override {
        for (Started* s : {&pathmnd_, &opm_, &other_}) {
            if (s->process) ::TerminateProcess(s->process.Get(), 1);
            if (s->process) legacy::EndsWithin(s->process.Get(), 5000);
        }
        legacy::DeleteTask(kRoot, kTask);
        legacy::DeleteTask(kRoot, kOtherTask);
        legacy::DeleteTask(kSubfolder, kTask);
        RemoveTree(legacy::UtilityFolder());
        DeleteTree(kRegistration);
        DeleteTree(kSettings);
    }

    // The old build has been left as it was: programs, task and folder.
    void ExpectBuildLeftInPlace() {
        EXPECT_TRUE(legacy::IsRunning(pathmnd_.process.Get()));
        EXPECT_TRUE(legacy::IsRunning(opm_.process.Get()));
        EXPECT_TRUE(legacy::TaskExists(kRoot, kTask));
        EXPECT_TRUE(Exists(install_ + L"\\bin\\lang\\en.dll"));
    }

    // What belongs to others is never touched.
    void ExpectNeighboursUntouched() {
        EXPECT_TRUE(legacy::IsRunning(other_.process.Get()));
        EXPECT_TRUE(legacy::TaskExists(kRoot, kOtherTask));
        EXPECT_TRUE(legacy::TaskExists(kSubfolder, kTask));
        EXPECT_TRUE(Exists(legacy::UtilityFolder() + L"\\ORVA Voltrix\\Voltrix.lnk"));
    }

    void ExpectKeysGone() {
        EXPECT_FALSE(KeyExists(kRegistration));
        EXPECT_FALSE(KeyExists(kSettings));
    }

    std::wstring work_, install_;
    runfx::Files packageFiles_;
    Started pathmnd_, opm_, other_;

private:
    // Other registrations of the updater would be found first.
    static void ClearStartMenuAndRegistrations() {
        RemoveTree(legacy::UtilityFolder());
        for (const std::wstring& sub : SubkeyNames(kUninstall)) {
            const std::wstring path = std::wstring(kUninstall) + L"\\" + sub;
            if (_wcsicmp(GetValue(path, L"DisplayName").Text().c_str(), L"ORVA Pathmend") == 0) {
                DeleteTree(path);
            }
        }
    }

    void LayOutFolder() {
        for (const wchar_t* f : {L"\\readme.txt", L"\\bin\\lang\\en.dll", L"\\data\\opm.ini"}) {
            const std::wstring path = install_ + f;
            MakeFolders(path.substr(0, path.rfind(L'\\')));
            WriteFileText(path, "old build");
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        ::SetFileAttributesW((install_ + L"\\data").c_str(), FILE_ATTRIBUTE_READONLY);
    }

    static void RegisterBuild() {
        SetString(kRegistration, L"DisplayName", L"ORVA Pathmend");
        SetString(kRegistration, L"DisplayVersion", L"2.9.10");
    }
};

}  // namespace

// Called directly, as the removal choice calls it for a version below 3.0.0.
TEST_F(LegacyInstall, RemovesTheWholeInstallation) {
    LayOut(L"legacy-whole");
    SetString(kSettings, L"SelfUpdating", L"1");
    AddShortcut(L"ORVA Pathmend.lnk", install_ + L"\\Pathmnd.exe");
    StartPrograms();
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();

    App().RemoveInstallShieldBasedBuild(kRegistration);

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(legacy::EndsWithin(pathmnd_.process.Get(), 0));
    EXPECT_TRUE(legacy::EndsWithin(opm_.process.Get(), 0));
    EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
    EXPECT_FALSE(Exists(install_));
    EXPECT_TRUE(Exists(work_ + L"\\Program Files\\ORVA"));
    EXPECT_FALSE(Exists(legacy::ShortcutFolder())) << Listing(legacy::ShortcutFolder());
    ExpectNeighboursUntouched();
    ExpectKeysGone();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(InOrder(traces, {
        "RemoveInstallShieldBasedBuild\n",
        "Looking for " + Narrow(legacy::ShortcutFolder()) + "\\*.Lnk\n",
        "Found .lnk in Pathmend start menu\n",
        "sTargetDir=" + Narrow(install_) + "\n",
        "Original input list: OPM.exe Pathmnd.exe\n",
        "Input list of process to be killed: opm.exe pathmnd.exe\n",
        "Full path of file to delete: " + Narrow(install_) + "\\bin\\lang\\en.dll\n",
    }));
    EXPECT_TRUE(HasLine(traces, "Terminated Pathmnd.exe\n"));
    EXPECT_TRUE(HasLine(traces, "Terminated OPM.exe\n"));
}

TEST_F(LegacyInstall, NoShortcutStillDeletesBothKeys) {
    LayOut(L"legacy-noshortcut");
    SetString(kSettings, L"SelfUpdating", L"1");
    MakeFolders(legacy::ShortcutFolder());
    StartPrograms();
    legacy::OwnTraces();

    App().RemoveInstallShieldBasedBuild(kRegistration);

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_EQ(traces, (std::vector<std::string>{
                          "RemoveInstallShieldBasedBuild\n",
                          "Looking for " + Narrow(legacy::ShortcutFolder()) + "\\*.Lnk\n",
                          "Unable to find any *.lnk\n"}));
    ExpectBuildLeftInPlace();
    ExpectNeighboursUntouched();
    ExpectKeysGone();
}

// Only the first shortcut is read and deleted; the other keeps the start-menu
// folders in place.
TEST_F(LegacyInstall, TwoShortcutsOnlyTheFirstGoes) {
    LayOut(L"legacy-twoshortcuts");
    AddShortcut(L"ORVA Pathmend.lnk", install_ + L"\\Pathmnd.exe");
    AddShortcut(L"Uninstall ORVA Pathmend.LNK", install_ + L"\\Pathmnd.exe");
    StartPrograms();
    BoxAnswerer boxes(kCaption, {IDCANCEL});

    App().RemoveInstallShieldBasedBuild(kRegistration);

    const bool first = Exists(legacy::ShortcutFolder() + L"\\ORVA Pathmend.lnk");
    const bool second = Exists(legacy::ShortcutFolder() + L"\\Uninstall ORVA Pathmend.LNK");
    EXPECT_TRUE(first != second);
    EXPECT_FALSE(Exists(install_));
    ExpectNeighboursUntouched();
    ExpectKeysGone();
}

// A shortcut that cannot be read names no folder: the build stays, the start
// menu and the keys go.
TEST_F(LegacyInstall, UnreadableShortcutLeavesTheBuild) {
    LayOut(L"legacy-unreadable");
    RemoveTree(legacy::UtilityFolder() + L"\\ORVA Voltrix");
    MakeFolders(legacy::ShortcutFolder());
    WriteFileText(legacy::ShortcutFolder() + L"\\ORVA Pathmend.lnk", "not a shell link");
    StartPrograms();
    legacy::OwnTraces();

    App().RemoveInstallShieldBasedBuild(kRegistration);

    const std::vector<std::string> traces = legacy::OwnTraces();
    ExpectBuildLeftInPlace();
    EXPECT_FALSE(Exists(legacy::UtilityFolder()));
    ExpectKeysGone();
    EXPECT_FALSE(HasLine(traces, "Original input list: OPM.exe Pathmnd.exe\n"));
    EXPECT_TRUE(legacy::IsRunning(other_.process.Get()));
}

// A target directly in a drive's root never reaches the forced removal; the
// programs and the task still go. R: is a sandbox drive. (Wine's SetPath makes a
// bare name into a full path, so a stored target without a backslash cannot be
// laid out here.)
TEST_F(LegacyInstall, TargetInADriveRootRemovesNoFolder) {
    LayOut(L"legacy-target");
    AddShortcut(L"ORVA Pathmend.lnk", L"R:\\Pathmnd.exe");
    StartPrograms();
    BoxAnswerer boxes(kCaption, {IDCANCEL});
    legacy::OwnTraces();

    App().RemoveInstallShieldBasedBuild(kRegistration);

    const std::vector<std::string> traces = legacy::OwnTraces();
    EXPECT_TRUE(InOrder(traces, {"sTargetDir=R:\n",
                                 "No installation folder in the shortcut's target, none "
                                 "removed: R:\\Pathmnd.exe\n"}));
    EXPECT_TRUE(Exists(L"R:\\keep\\keep.txt"));
    EXPECT_TRUE(Exists(install_ + L"\\bin\\lang\\en.dll"));
    EXPECT_TRUE(legacy::EndsWithin(pathmnd_.process.Get(), 0));
    EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
    EXPECT_EQ(boxes.Count(), 0);
}

// The whole update run through Renovex_fast.exe: a pending self-update finds the
// registration with version 2.9.10 and removes the old build on its way.
TEST_F(LegacyInstall, RunRemovesTheLegacyBuildAndStartsThePackage) {
    LayOut(L"legacy-run");
    const std::wstring updater = work_ + L"\\Updater";
    const std::wstring package = PendingUpdate();
    AddShortcut(L"ORVA Pathmend.lnk", install_ + L"\\Pathmnd.exe");
    StartPrograms();
    BoxAnswerer boxes(kCaption, {IDCANCEL});

    const RunResult r = RunThroughLauncher(RunOptions{});

    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(legacy::EndsWithin(pathmnd_.process.Get(), 0));
    EXPECT_TRUE(legacy::EndsWithin(opm_.process.Get(), 0));
    EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
    EXPECT_FALSE(Exists(install_));
    EXPECT_FALSE(Exists(legacy::ShortcutFolder()));
    ExpectNeighboursUntouched();
    EXPECT_FALSE(KeyExists(kRegistration));
    // The settings key was deleted and written again from what the run loaded.
    EXPECT_EQ(GetValue(kSettings, L"Path").Text(), package);
    EXPECT_EQ(GetValue(kSettings, L"Frequency").Number(), 7u);
    EXPECT_FALSE(GetValue(kSettings, L"Leftover").present);
    EXPECT_TRUE(SubkeyNames(kSettings).empty());
    EXPECT_TRUE(ExistsWithin(package + L"\\setup.exe.record.txt"));
    EXPECT_TRUE(runfx::WholeAt(package, packageFiles_));
    EXPECT_TRUE(Exists(updater + L"\\process.xml"));
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(HasLine(r.traces, "Terminated Pathmnd.exe\n"));
    EXPECT_TRUE(HasLine(r.traces, "Terminated OPM.exe\n"));
    EXPECT_TRUE(InOrder(r.traces, {
        "InstallShield based uninstall\n",
        "RemoveInstallShieldBasedBuild\n",
        "Looking for " + Narrow(legacy::ShortcutFolder()) + "\\*.Lnk\n",
        "Found .lnk in Pathmend start menu\n",
        "sTargetDir=" + Narrow(install_) + "\n",
        "Original input list: OPM.exe Pathmnd.exe\n",
        "Input list of process to be killed: opm.exe pathmnd.exe\n",
        "Full path of file to delete: " + Narrow(install_) + "\\bin\n",
        "Root to exec setup.exe: " + Narrow(package) + "\n",
    }));
}

namespace {

// An access list that lets everyone read the file and its owner do anything.
bool LetEveryoneRead(const std::wstring& path) {
    PSID world = nullptr;
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    if (!::AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &world)) {
        return false;
    }
    alignas(8) BYTE user[1024] = {};
    DWORD length = 0;
    orva::UniqueHandle token;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put());
    ::GetTokenInformation(token.Get(), TokenUser, user, sizeof(user), &length);
    alignas(8) BYTE list[512] = {};
    PACL acl = reinterpret_cast<PACL>(list);
    const bool built = ::InitializeAcl(acl, sizeof(list), ACL_REVISION) &&
                       ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL,
                                             reinterpret_cast<TOKEN_USER*>(user)->User.Sid) &&
                       ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, world);
    ::FreeSid(world);
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    return built && ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) &&
           ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &sd);
}

// What the system reports of a file: its bytes, attributes and access list.
struct FileState {
    std::string bytes;
    DWORD attributes;
    std::vector<std::wstring> dacl;
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && attributes == o.attributes && dacl == o.dacl;
    }
};

FileState StateOf(const std::wstring& path) {
    return {ReadFileText(path), ::GetFileAttributesW(path.c_str()), legacy::DaclSids(path)};
}

}  // namespace

// A second name of a file outside the old build's folder, planted in it: the run
// removes that name only and leaves the outside file's bytes, attributes and
// access list as they were. A read-only file cannot lose its name without its
// attribute being changed, so that name stays (traced) and so does its folder.
TEST_F(LegacyInstall, HardLinkToAFileOutsideLeavesThatFileAlone) {
    struct Case {
        const wchar_t* name;
        bool readOnly;
    };
    for (const Case& c : {Case{L"legacy-hardlink", false}, Case{L"legacy-hardlink-ro", true}}) {
        SCOPED_TRACE(Narrow(c.name));
        LayOut(c.name);
        const std::wstring canary = work_ + L"\\outside\\canary.dll";
        const std::wstring link = install_ + L"\\bin\\shared.dll";
        MakeFolders(work_ + L"\\outside");
        WriteFileText(canary, "canary bytes");
        ASSERT_TRUE(LetEveryoneRead(canary));
        if (c.readOnly) ::SetFileAttributesW(canary.c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(::CreateHardLinkW(link.c_str(), canary.c_str(), nullptr));
        const FileState before = StateOf(canary);
        ASSERT_FALSE(before.dacl.empty());
        const std::wstring package = PendingUpdate();
        AddShortcut(L"ORVA Pathmend.lnk", install_ + L"\\Pathmnd.exe");
        StartPrograms();
        BoxAnswerer boxes(kCaption, {IDCANCEL});

        const RunResult r = RunThroughLauncher(RunOptions{});

        ASSERT_FALSE(r.timedOut);
        EXPECT_TRUE(StateOf(canary) == before);
        EXPECT_TRUE(HasLine(r.traces, "Hard link not changed: " + Narrow(link) + "\n"));
        EXPECT_EQ(Exists(link), c.readOnly);
        EXPECT_EQ(Exists(install_), c.readOnly);
        EXPECT_EQ(HasLine(r.traces, "Remove hard link " + Narrow(link) + " failed, errcode = 5\n"),
                  c.readOnly);
        EXPECT_EQ(boxes.Count(), c.readOnly ? 2 : 0);  // bin, then the installation folder
        EXPECT_FALSE(Exists(install_ + L"\\readme.txt"));
        EXPECT_FALSE(KeyExists(kRegistration));
        ExpectSettingsRewritten(package);
        EXPECT_TRUE(ExistsWithin(package + L"\\setup.exe.record.txt"));
        EXPECT_TRUE(runfx::WholeAt(package, packageFiles_));
        ::SetFileAttributesW(canary.c_str(), FILE_ATTRIBUTE_NORMAL);
        TearDown();
    }
}

// A shortcut of the old build that points into a folder the system shares: the
// folder is not the old build's own, so it and the file beside the target stay;
// the programs, the task, the start-menu entries and the keys still go.
TEST_F(LegacyInstall, ShortcutIntoASharedFolderRemovesNoFolder) {
    const std::wstring windows = [] {
        wchar_t path[MAX_PATH] = {};
        ::GetWindowsDirectoryW(path, MAX_PATH);
        return std::wstring(path);
    }();
    const std::wstring programData = [] {
        wchar_t path[MAX_PATH] = {};
        ::SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE);
        return std::wstring(path);
    }();
    struct Case {
        std::wstring folder;   // where the shortcut points
        const wchar_t* target; // the file named there
        bool program;          // an old program lies beside it
        std::string skipped;   // the trace line, without the folder
    };
    const std::string noProgram = "No OPM.exe or Pathmnd.exe in %, forced removal skipped\n";
    const std::string shared = "Shared folder of the system, forced removal skipped: %\n";
    const Case cases[] = {
        {windows, L"orva-help.chm", false, noProgram},
        {windows, L"OPM.exe", true, shared},
        {L"C:\\Program Files (x86)", L"Pathmnd.exe", true, shared},
        {windows + L"\\Help", L"OPM.exe", true, shared},             // inside Windows
        {programData + L"\\Microsoft", L"Pathmnd.exe", true, shared},  // above the start menu
        {L"C:\\t\\work\\legacy-shared-plain", L"readme.txt", false, noProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.folder + L"\\" + c.target));
        LayOut(L"legacy-shared");
        MakeFolders(c.folder);
        const std::wstring target = c.folder + L"\\" + c.target;
        const std::wstring canary = c.folder + L"\\orva-canary.txt";
        WriteFileText(canary, "canary");
        if (c.program) {
            ASSERT_TRUE(::CopyFileW(BinPath(L"stub.exe").c_str(), target.c_str(), FALSE));
        } else {
            WriteFileText(target, "help");
        }
        const std::wstring package = PendingUpdate();
        AddShortcut(L"ORVA Pathmend.lnk", target);
        StartPrograms();
        BoxAnswerer boxes(kCaption, {IDCANCEL});

        const RunResult r = RunThroughLauncher(RunOptions{});

        ASSERT_FALSE(r.timedOut);
        std::string line = c.skipped;
        line.replace(line.find('%'), 1, Narrow(c.folder));
        EXPECT_TRUE(InOrder(r.traces, {"sTargetDir=" + Narrow(c.folder) + "\n",
                                       "Original input list: OPM.exe Pathmnd.exe\n", line}));
        EXPECT_FALSE(std::any_of(r.traces.begin(), r.traces.end(), [](const std::string& l) {
            return l.rfind("Full path of file to delete: ", 0) == 0;
        }));
        EXPECT_EQ(ReadFileText(canary), "canary");
        EXPECT_TRUE(Exists(target));
        EXPECT_EQ(boxes.Count(), 0);
        EXPECT_TRUE(legacy::EndsWithin(pathmnd_.process.Get(), 0));
        EXPECT_TRUE(legacy::EndsWithin(opm_.process.Get(), 0));
        EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
        EXPECT_TRUE(Exists(install_ + L"\\bin\\lang\\en.dll"));
        EXPECT_FALSE(Exists(legacy::ShortcutFolder()));
        EXPECT_FALSE(KeyExists(kRegistration));
        ExpectSettingsRewritten(package);
        EXPECT_TRUE(ExistsWithin(package + L"\\setup.exe.record.txt"));
        EXPECT_TRUE(runfx::WholeAt(package, packageFiles_));
        ::DeleteFileW(canary.c_str());
        ::DeleteFileW(target.c_str());
        TearDown();
    }
    ::RemoveDirectoryW((windows + L"\\Help").c_str());
}

// The old build's folder stays (a file in it is held, and the box is answered
// Cancel): the shortcut, its emptied start-menu folder and the registration
// still go, and the settings key is still written again.
TEST_F(LegacyInstall, FolderThatStaysStillCleansUpAndRewritesSettings) {
    LayOut(L"legacy-folder-stays");
    const std::wstring package = PendingUpdate();
    AddShortcut(L"ORVA Pathmend.lnk", install_ + L"\\Pathmnd.exe");
    StartPrograms();
    const std::wstring held = install_ + L"\\data\\held.dat";
    WriteFileText(held, "held");
    orva::UniqueFile handle(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle);
    BoxAnswerer boxes(kCaption, {IDCANCEL});

    const RunResult r = RunThroughLauncher(RunOptions{});

    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(Exists(held));
    EXPECT_FALSE(Exists(install_ + L"\\readme.txt"));
    EXPECT_EQ(boxes.Count(), 2);  // data, then the installation folder
    EXPECT_TRUE(InOrder(r.traces, {"Remove " + Narrow(install_) + "\\data failed, errcode = 145\n",
                                   "Remove " + Narrow(install_) + " failed, errcode = 145\n"}));
    EXPECT_FALSE(Exists(legacy::ShortcutFolder() + L"\\ORVA Pathmend.lnk"));
    EXPECT_FALSE(Exists(legacy::ShortcutFolder()));
    EXPECT_TRUE(Exists(legacy::UtilityFolder() + L"\\ORVA Voltrix\\Voltrix.lnk"));
    EXPECT_FALSE(KeyExists(kRegistration));
    ExpectSettingsRewritten(package);
    EXPECT_TRUE(ExistsWithin(package + L"\\setup.exe.record.txt"));
    EXPECT_TRUE(runfx::WholeAt(package, packageFiles_));
    handle.Reset();
}
