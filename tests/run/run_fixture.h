// Fixtures of the update run: a sample updater installation with a pending self-update.
#pragma once

#include <gtest/gtest.h>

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
