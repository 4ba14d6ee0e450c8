// Fixtures of an old (pre-3.0.0) installation laid out for real: running
// programs, Task Scheduler tasks, start-menu shortcuts, and what file security
// Wine shows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace legacy {

// The all-users start-menu folders of the old build.
std::wstring CommonPrograms();
std::wstring UtilityFolder();   // <programs>\ORVA Utility
std::wstring ShortcutFolder();  // <programs>\ORVA Utility\ORVA Pathmend

// Saves a shell link at `path` whose target is `target`; true when saved.
bool MakeShortcut(const std::wstring& path, const std::wstring& target);

// A copy of stub.exe under `name` in `folder`, started with "sleep never".
harness::Started StartSleeper(const std::wstring& folder, const std::wstring& name);
bool IsRunning(HANDLE process);
// True when the process has ended within `ms`.
bool EndsWithin(HANDLE process, DWORD ms);

// Task Scheduler 2.0, on a worker thread of their own in the multithreaded apartment.
// `folder` is a scheduler folder path such as "\\" or "\\ORVA Tests".
bool RegisterLogonTask(const std::wstring& folder, const std::wstring& name);
bool TaskExists(const std::wstring& folder, const std::wstring& name);
void DeleteTask(const std::wstring& folder, const std::wstring& name);

// Trace lines that this test program wrote itself (the prefix removed), once the
// monitor has received all of them; then the monitor is cleared for this process.
std::vector<std::string> OwnTraces();

// File security as the system reports it.
std::wstring OwnerSid(const std::wstring& path);
std::vector<std::wstring> DaclSids(const std::wstring& path);
std::wstring TokenUserSid();
// Names of the privileges of this process's token that are enabled.
std::vector<std::wstring> EnabledPrivileges();

}  // namespace legacy
