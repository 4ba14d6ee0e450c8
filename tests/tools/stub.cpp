// One small stand-in program for the tests and the demo. What it does depends on
// its first argument:
//   launch <ownerPid> gone|exit|seconds|never <n> <target>
//       the stand-in launcher: starts <target>, hands the child's process and
//       thread handles to process <ownerPid> and prints "<process> <thread> <pid>".
//       gone: the child is created suspended and this launcher ends before it runs
//       (the owner resumes it); exit: ends at once; seconds: ends after <n> s;
//       never: runs until ended. Its own exit code is 0 unless it is ended.
//   sleep <seconds>|never      runs that long, then exits 0
//   exit <code>                exits with <code>
//   anything else (no arguments included): records how it was started into
//   "<folder of the exe>\<exe name>.record.txt" and exits 0 (a recording setup.exe);
//   when "<exe path>.hold" exists it keeps running after recording, until ended.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

int Launch(int argc, wchar_t** argv) {
    if (argc < 6) return 2;
    const DWORD owner = wcstoul(argv[2], nullptr, 10);
    const std::wstring mode = argv[3];
    const int seconds = _wtoi(argv[4]);
    std::wstring line = L"\"" + std::wstring(argv[5]) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const DWORD flags = mode == L"gone" ? CREATE_SUSPENDED : 0;
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                          &pi)) {
        printf("0 0 0\n");
        return 3;
    }
    // Owner 0: nobody takes the handles; only the child's id is printed.
    HANDLE ownerProcess = owner ? ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, owner) : nullptr;
    HANDLE process = nullptr, thread = nullptr;
    if (ownerProcess) {
        ::DuplicateHandle(::GetCurrentProcess(), pi.hProcess, ownerProcess, &process, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        ::DuplicateHandle(::GetCurrentProcess(), pi.hThread, ownerProcess, &thread, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
    }
    printf("%llu %llu %lu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(process)),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(thread)), pi.dwProcessId);
    fflush(stdout);
    if (ownerProcess) ::CloseHandle(ownerProcess);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    if (mode == L"seconds") ::Sleep(static_cast<DWORD>(seconds) * 1000);
    if (mode == L"never") ::Sleep(INFINITE);
    return 0;
}

int Record() {
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    ::GetStartupInfoW(&si);
    std::string text;
    text += "exe=" + Utf8(exe) + "\n";
    text += "cmdline=" + Utf8(::GetCommandLineW()) + "\n";
    text += "cwd=" + Utf8(folder) + "\n";
    text += "useshowwindow=" + std::to_string((si.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0) + "\n";
    text += "show=" + std::to_string(si.wShowWindow) + "\n";
    text += "pid=" + std::to_string(::GetCurrentProcessId()) + "\n";
    const std::wstring record = std::wstring(exe) + L".record.txt";
    HANDLE file = ::CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    if (::GetFileAttributesW((std::wstring(exe) + L".hold").c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::Sleep(INFINITE);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"launch") return Launch(argc, argv);
    if (verb == L"sleep" && argc > 2) {
        ::Sleep(std::wstring(argv[2]) == L"never" ? INFINITE : _wtoi(argv[2]) * 1000);
        return 0;
    }
    if (verb == L"exit" && argc > 2) return _wtoi(argv[2]);
    return Record();
}
