// Fixtures of the update run: a sample updater installation with a pending self-update.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace runfx {

constexpr wchar_t kSettings[] = L"SOFTWARE\\Orva\\ORVA Pathmend";

struct Install {
    std::wstring root;      // the updater's installation folder
    std::wstring download;  // root\Temp
    std::wstring package;   // root\Temp\<n>
    std::wstring keep;      // root\process.xml
};

// The user's temporary folder as the programs see it, with its backslash.
inline std::wstring UserTemp() {
    wchar_t path[1024] = {};
    ::GetTempPathW(1024, path);
    return path;
}

inline std::wstring Staging() { return UserTemp() + L"Pathmend_Temp"; }

// Lays out <work>\<name>\App with Temp\<number>\setup.exe (the recording stub),
// a payload file and process.xml.
inline Install Lay(const std::wstring& name, const std::wstring& number = L"1234") {
    Install i;
    i.root = harness::FreshWorkDir(name) + L"\\App";
    i.download = i.root + L"\\Temp";
    i.package = i.download + L"\\" + number;
    i.keep = i.root + L"\\process.xml";
    harness::MakeFolders(i.package);
    ::CopyFileW(harness::BinPath(L"stub.exe").c_str(), (i.package + L"\\setup.exe").c_str(), FALSE);
    harness::WriteFileText(i.package + L"\\payload.txt", "payload");
    harness::WriteFileText(i.keep, "<keep/>");
    return i;
}

// A pending self-update that points at the package.
inline void Pending(const std::wstring& path, const std::wstring& selfUpdating = L"1") {
    harness::SetString(kSettings, L"SelfUpdating", selfUpdating);
    harness::SetString(kSettings, L"Path", path);
}

// The record the stand-in setup.exe writes when it is started; waits for it.
inline std::string SetupRecord(const std::wstring& package, DWORD waitMs = 10000) {
    const std::wstring record = package + L"\\setup.exe.record.txt";
    for (DWORD waited = 0; waited < waitMs && !harness::Exists(record); waited += 50) ::Sleep(50);
    ::Sleep(100);
    return harness::ReadFileText(record);
}

inline std::string N(const std::wstring& text) { return harness::Narrow(text); }

using Files = std::map<std::wstring, std::string>;

// Every file below a folder by its relative name, with its bytes. What the
// recording setup.exe writes when it is started is left out.
inline void CollectFiles(const std::wstring& folder, const std::wstring& prefix, Files& files) {
    WIN32_FIND_DATAW data;
    orva::UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    while (find) {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L".." && name != L"setup.exe.record.txt") {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                files[prefix + name + L"\\"] = "";
                CollectFiles(folder + L"\\" + name, prefix + name + L"\\", files);
            } else {
                files[prefix + name] = harness::ReadFileText(folder + L"\\" + name);
            }
        }
        if (!::FindNextFileW(find.Get(), &data)) break;
    }
}

inline Files FilesBelow(const std::wstring& folder) {
    Files files;
    CollectFiles(folder, L"", files);
    return files;
}

inline std::string Describe(const Files& files) {
    std::string text;
    for (const auto& f : files) text += N(f.first) + " (" + std::to_string(f.second.size()) + ")\n";
    return text;
}

// A package of several files in nested folders, binary content included.
inline void FillPackage(const std::wstring& package) {
    std::string binary;
    for (int n = 0; n < 70000; ++n) binary += static_cast<char>((n * 131 + 7) & 0xFF);
    harness::WriteFileText(package + L"\\data\\package.bin", binary);
    harness::WriteFileText(package + L"\\data\\lang\\en.ini", "[en]\r\nname=ORVA Pathmend\r\n");
    harness::WriteFileText(package + L"\\readme.txt", "new build");
    harness::WriteFileText(package + L"\\empty.dat", "");
}

// A package as the updater leaves it (Lay's files and FillPackage's), and the
// check that it ended whole, file for file and byte for byte, in `where`.
inline Files LayWholePackage(const Install& i) {
    FillPackage(i.package);
    return FilesBelow(i.package);
}

inline ::testing::AssertionResult WholeAt(const std::wstring& where, const Files& package) {
    const Files found = FilesBelow(where);
    if (found == package) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "found at " << N(where) << ":\n"
                                         << Describe(found) << "left by the updater:\n"
                                         << Describe(package);
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness::DeleteTree(kSettings);
        harness::RemoveTree(Staging());
    }
    void TearDown() override {
        harness::DeleteTree(kSettings);
        harness::RemoveTree(Staging());
    }
};

}  // namespace runfx
