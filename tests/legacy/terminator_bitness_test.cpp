// The old build's programs are ended whatever their bitness: Renovex is a 32-bit
// program, and on 64-bit Windows it cannot read a 64-bit process's modules.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../renovex/process_terminator.h"
#include "legacy/legacy_fixture.h"

using namespace harness;

namespace {

// A copy of the stand-in program of the given folder's bitness, sleeping.
Started StartSleeperFrom(const std::wstring& stubFolder, const std::wstring& folder) {
    MakeFolders(folder);
    const std::wstring exe = folder + L"\\Pathmnd.exe";
    ::CopyFileW((stubFolder + L"\\stub.exe").c_str(), exe.c_str(), FALSE);
    return Start(L"\"" + exe + L"\" sleep never", folder);
}

BOOL IsWow64(HANDLE process) {
    BOOL wow64 = FALSE;
    ::IsWow64Process(process, &wow64);
    return wow64;
}

}  // namespace

TEST(Terminator, EndsThe32BitAndThe64BitProgramOfTheSameName) {
    const std::wstring dir = FreshWorkDir(L"terminator-bitness");
    Started program32 = StartSleeperFrom(L"C:\\t\\bin", dir + L"\\x86");
    Started program64 = StartSleeperFrom(L"C:\\t\\bin64", dir + L"\\x64");
    ASSERT_TRUE(program32.process);
    ASSERT_TRUE(program64.process);
    ::Sleep(500);  // both have loaded their images
    ASSERT_TRUE(IsWow64(program32.process.Get()));
    ASSERT_FALSE(IsWow64(program64.process.Get()));
    legacy::OwnTraces();

    TerminateProcessesByName(L"OPM.exe Pathmnd.exe");
    const std::vector<std::string> traces = legacy::OwnTraces();

    const bool ended32 = legacy::EndsWithin(program32.process.Get(), 0);
    const bool ended64 = legacy::EndsWithin(program64.process.Get(), 0);
    EXPECT_TRUE(ended32);
    EXPECT_TRUE(ended64);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Terminated Pathmnd.exe\n"), 2);
    if (!ended32) ::TerminateProcess(program32.process.Get(), 1);
    if (!ended64) ::TerminateProcess(program64.process.Get(), 1);
}
