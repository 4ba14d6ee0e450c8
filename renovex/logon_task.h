// LogonStart: deletes the old build's logon task from the Task Scheduler's root folder.
#pragma once

#include <windows.h>

// -1 when refused, 0 when the deletion was asked for, or the HRESULT of the step that failed.
LONG DisableLogonStartup(const wchar_t* taskName);
