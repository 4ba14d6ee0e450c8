// Fixtures shared by the removal tests: the updater's product, a pending
// self-update, a counting message window, and processes found by name.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace removal {

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kSettingsKey[] = L"SOFTWARE\\Orva\\ORVA Pathmend";
const wchar_t kProductCode[] = L"{6B2E9D41-C7A3-4F58-8E1D-3A90B5C27F64}";
const wchar_t kMsiexec[] = L"C:\\windows\\system32\\msiexec.exe";

inline std::wstring UninstallPath(const std::wstring& subkey) {
    return std::wstring(kUninstallKey) + L"\\" + subkey;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A copy of the stand-in program under a name of its own.
inline std::wstring CopyStub(const std::wstring& folder, const std::wstring& name) {
    const std::wstring path = folder + L"\\" + name;
    ::CopyFileW(harness::BinPath(L"stub.exe").c_str(), path.c_str(), FALSE);
    return path;
}

// Runs msiexec with `arguments` and gives its exit code.
inline DWORD RunMsiexec(const std::wstring& arguments) {
    harness::Started p = harness::Start(std::wstring(kMsiexec) + L" " + arguments, L"C:\\");
    return p.process ? harness::WaitExit(p.process.Get(), 60000) : STILL_ACTIVE;
}

// The test package is uninstalled when an earlier test left it installed.
inline void UninstallTestProduct() {
    if (!harness::KeyExists(UninstallPath(kProductCode))) return;
    RunMsiexec(std::wstring(L"/x ") + kProductCode + L" /qn");
}

// Stale staging folders of earlier runs, for every user.
inline void RemoveStagingFolders() {
    WIN32_FIND_DATAW found = {};
    orva::UniqueFind find(::FindFirstFileW(L"C:\\users\\*", &found));
    if (!find) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        harness::RemoveTree(L"C:\\users\\" + name + L"\\Temp\\Pathmend_Temp");
    } while (::FindNextFileW(find.Get(), &found));
}

// A pending self-update below a fresh folder: <root>\Temp\7 with a recording
// setup.exe, and the settings key pointing at it. Returns the root.
inline std::wstring PendingUpdate(const std::wstring& name) {
    const std::wstring root = harness::FreshWorkDir(name);
    harness::MakeFolders(root + L"\\Temp\\7");
    harness::WriteFileText(root + L"\\Temp\\7\\package.txt", "new package");
    CopyStub(root + L"\\Temp\\7", L"setup.exe");  // records its start
    harness::SetString(kSettingsKey, L"SelfUpdating", L"1");
    harness::SetString(kSettingsKey, L"Path", root + L"\\Temp\\7");
    return root;
}

inline bool HasTrace(const std::vector<std::string>& traces, const std::string& line) {
    for (const std::string& t : traces) {
        if (t == line) return true;
    }
    return false;
}

inline bool HasTracePrefix(const std::vector<std::string>& traces, const std::string& prefix) {
    for (const std::string& t : traces) {
        if (t.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// Polls the trace of `pid` until a line starting with `prefix` arrives.
inline bool WaitForTrace(DWORD pid, const std::string& prefix, DWORD timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    while (SecondsSince(start) * 1000 < timeoutMs) {
        if (HasTracePrefix(harness::StripPrefix(harness::DbwinMonitor::Instance().Messages(pid)),
                           prefix)) {
            return true;
        }
        ::Sleep(5);
    }
    return false;
}

// The first running process with this exe name, opened to wait and read its exit code.
inline orva::UniqueHandle OpenProcessNamed(const std::wstring& exeName) {
    orva::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return orva::UniqueHandle();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (::lstrcmpiW(entry.szExeFile, exeName.c_str()) == 0) {
            return orva::UniqueHandle(::OpenProcess(
                SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        }
    }
    return orva::UniqueHandle();
}

// Opens the process of this exe name into `out` once it appears (within about
// a second), from a thread of its own; join the thread before using `out`.
inline std::thread WatchForProcess(const std::wstring& exeName, orva::UniqueHandle* out) {
    return std::thread([exeName, out] {
        for (int i = 0; i < 100 && !*out; ++i, ::Sleep(10)) *out = OpenProcessNamed(exeName);
    });
}

// The parent id that the system's process list gives for a process.
inline DWORD ListedParentOf(DWORD pid) {
    orva::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == pid) return entry.th32ParentProcessID;
    }
    return 0;
}

}  // namespace removal
