// Ends the running programs of an old build, so that its folder can be removed.
#include "process_terminator.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

#include "../common/bounded_format.h"
#include "../common/handles.h"
#include "trace.h"

namespace {

// SYNCHRONIZE beside the right to end it, so that an ended process can be waited
// for before its files are deleted. The name comes from the system's process
// list, so no right to read the process itself is asked for.
const DWORD kProcessRights = PROCESS_TERMINATE | SYNCHRONIZE;
// How long the ended processes get, together, to be gone.
const DWORD kEndWaitMs = 5000;

// Only A to Z change: the names are compared as the file system spells them.
std::wstring LowerAscii(const wchar_t* text) {
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower;
}

// The list holds whole image names separated by spaces: a process matches one of
// them as a whole name, never as a part of the text ("m.exe" is not "OPM.exe").
std::vector<std::wstring> SplitAtSpaces(const std::wstring& list) {
    std::vector<std::wstring> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L' ', start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool IsListed(const std::vector<std::wstring>& names, const std::wstring& name) {
    for (const std::wstring& listed : names) {
        if (listed == name) return true;
    }
    return false;
}

// The image's file name as the system's process list gives it. Unlike the
// process's module list, that list names every process whatever its bitness (a
// 32-bit program cannot read a 64-bit process's modules), and it is there on
// Windows XP too.
void ReadImageName(const PROCESSENTRY32W& entry, wchar_t (&name)[MAX_PATH]) {
    const wchar_t* file = entry.szExeFile;
    const wchar_t* slash = std::wcsrchr(file, L'\\');
    if (slash) file = slash + 1;
    if (file[0] != L'\0') orva::CopyBounded(name, MAX_PATH, file);
}

// Looks at one process; gives back its handle when it has been ended.
orva::UniqueHandle EndIfListed(const PROCESSENTRY32W& entry,
                               const std::vector<std::wstring>& names) {
    const DWORD pid = entry.th32ProcessID;
    wchar_t name[MAX_PATH] = {};
    orva::CopyBounded(name, MAX_PATH, L"<unknown>");
    orva::UniqueHandle process(::OpenProcess(kProcessRights, FALSE, pid));
    if (!process) return {};
    ReadImageName(entry, name);
    WriteTrace(L"%s  (PID: %u)\n", name, pid);
    const std::wstring lower = LowerAscii(name);
    if (!IsListed(names, lower)) return {};
    WriteTrace(L"Found %s\n", lower.c_str());
    if (!::TerminateProcess(process.Get(), 0)) {
        WriteTrace(L"Failed to terminate %s\n", name);
        return {};
    }
    WriteTrace(L"Terminated %s\n", name);
    return process;
}

void WaitUntilGone(const std::vector<orva::UniqueHandle>& ended) {
    const DWORD deadline = ::GetTickCount() + kEndWaitMs;
    for (const orva::UniqueHandle& process : ended) {
        const DWORD now = ::GetTickCount();
        const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        ::WaitForSingleObject(process.Get(), left);
    }
}

}  // namespace

void TerminateProcessesByName(const wchar_t* list) {
    if (!list) return;
    WriteTrace(L"Original input list: %s\n", list);
    const std::wstring lowerList = LowerAscii(list);
    WriteTrace(L"Input list of process to be killed: %s\n", lowerList.c_str());
    const std::vector<std::wstring> names = SplitAtSpaces(lowerList);

    const orva::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;

    // Every listed program is ended, not only the first one found: any one left
    // running would keep its files, and so the folder, from being removed.
    std::vector<orva::UniqueHandle> ended;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == 0) continue;
        orva::UniqueHandle process = EndIfListed(entry, names);
        if (process) ended.push_back(std::move(process));
    }
    WaitUntilGone(ended);
}
