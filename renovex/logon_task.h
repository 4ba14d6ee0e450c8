// LogonStart: deletes the old build's logon task from the Task Scheduler's root folder.
#pragma once

#include <windows.h>

// -1 when refused, 0 when the deletion was asked for, or the HRESULT of the step that failed.
LONG DisableLogonStartup(const wchar_t* taskName);

// The worker: reads the task name from the module state; exits with the HRESULT of the outcome.
DWORD WINAPI DisableLogonStartupThread(LPVOID unused);

// The module's own log sink: it keeps nothing.
void LogonStartLog(const wchar_t* format, ...);
