/*
 * Swaps three system lookups for versions driven by the globals in namespace standin.
 * FindProcessQuery, ReadWindowsFolder and StartProgram each fall back to the real call while their
 * global is at its default (Real, an empty folder, a null handle). A test sets a global before the
 * call and resets it afterwards, as the RunAndWait test does with startedProcess.
 */
#include "removal/standins.h"

#include <windows.h>

#include "../../renovex/process_query.h"
#include "../../renovex/program_start.h"
#include "../../renovex/windows_folder.h"

namespace standin {
ProcessQuery processQuery = ProcessQuery::Real;
std::wstring windowsFolder;
// Not owned here: StartProgram hands out a duplicate on each call, so the caller closes only its
// copy.
HANDLE startedProcess = nullptr;
StartRequest lastStart;
}  // namespace standin

namespace {
LONG NTAPI RefusingQuery(HANDLE, ULONG, PVOID, ULONG, PULONG) {
    return static_cast<LONG>(0xC0000022);  // access denied
}
}  // namespace

// Missing answers as if ntdll had no such export; Failing returns a query that always reports
// access denied.
ProcessQueryFn FindProcessQuery(HMODULE ntdll) {
    switch (standin::processQuery) {
        case standin::ProcessQuery::Missing: return nullptr;
        case standin::ProcessQuery::Failing: return &RefusingQuery;
        case standin::ProcessQuery::Real: break;
    }
    return reinterpret_cast<ProcessQueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationProcess")));
}

// Answers as GetSystemWindowsDirectoryW does: the size needed when it does not fit.
UINT ReadWindowsFolder(wchar_t* buffer, UINT capacity) {
    if (standin::windowsFolder.empty()) return ::GetSystemWindowsDirectoryW(buffer, capacity);
    const UINT length = static_cast<UINT>(standin::windowsFolder.size());
    // The buffer must hold the text and its NUL: a 10-character folder needs 11, so capacity 10
    // returns 11 and writes nothing.
    if (length + 1 > capacity) return length + 1;
    ::lstrcpynW(buffer, standin::windowsFolder.c_str(), static_cast<int>(capacity));
    return length;
}

BOOL StartProgram(SHELLEXECUTEINFOW* info) {
    if (!standin::startedProcess) return ::ShellExecuteExW(info);
    standin::StartRequest& r = standin::lastStart;
    r.mask = info->fMask;
    // Null fields are kept as empty strings so a test compares them with L"".
    r.verb = info->lpVerb ? info->lpVerb : L"";
    r.file = info->lpFile ? info->lpFile : L"";
    r.parameters = info->lpParameters ? info->lpParameters : L"";
    r.folder = info->lpDirectory ? info->lpDirectory : L"";
    r.show = info->nShow;
    return ::DuplicateHandle(::GetCurrentProcess(), standin::startedProcess,
                             ::GetCurrentProcess(), &info->hProcess, 0, FALSE,
                             DUPLICATE_SAME_ACCESS);
}
