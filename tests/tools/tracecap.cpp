// Trace capture: collects debugger output (the DBWIN buffer) while a command runs.
//   tracecap <output file> <command line ...>
// Starts the command, then writes every message of every process, one per line as
// "<pid>: <text>" (a message's own closing line feed is not doubled), until the command and every process it named in its first
// output line ("<process> <thread> <pid>", the stand-in launcher's) have ended.
// Without a command it captures until standard input closes.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../harness/harness.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fwprintf(stderr, L"usage: tracecap <output file> [command line]\n");
        return 2;
    }
    auto& monitor = harness::DbwinMonitor::Instance();
    if (!monitor.Start()) {
        fwprintf(stderr, L"tracecap: another monitor holds the debugger output\n");
        return 3;
    }
    std::wstring command;
    for (int i = 2; i < argc; ++i) command += (i > 2 ? L" " : L"") + std::wstring(argv[i]);

    FILE* out = _wfopen(argv[1], L"wb");
    if (!out) return 4;
    std::vector<DWORD> pids;
    if (command.empty()) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), stdin)) {}
    } else {
        std::string printed;
        const DWORD code = harness::RunCapture(command, &printed, INFINITE);
        fprintf(stdout, "%s", printed.c_str());
        fprintf(stdout, "tracecap: command exit code %lu\n", code);
        unsigned long long process = 0, thread = 0;
        unsigned long pid = 0;
        if (sscanf(printed.c_str(), "%llu %llu %lu", &process, &thread, &pid) == 3 && pid) {
            pids.push_back(pid);
            HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
            if (child) {
                ::WaitForSingleObject(child, INFINITE);
                DWORD childCode = 0;
                ::GetExitCodeProcess(child, &childCode);
                fprintf(stdout, "tracecap: process %lu exit code %lu\n", pid, childCode);
                ::CloseHandle(child);
            }
        }
    }
    ::Sleep(300);
    monitor.Stop();
    for (DWORD pid : pids) {
        // One message a line; a message that ends in its own line feed shows it only once.
        for (auto m : monitor.Messages(pid)) {
            if (!m.empty() && m.back() == '\n') m.pop_back();
            fprintf(out, "%lu: %s\n", pid, m.c_str());
        }
    }
    fclose(out);
    return 0;
}
