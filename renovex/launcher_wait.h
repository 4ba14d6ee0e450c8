// The program that started Renovex (the launcher): waited for, and ended when it stays.
#pragma once

#include <windows.h>

// The id of the process that created this one, or (DWORD)-1 when it cannot be learned.
DWORD GetParentProcessId();

// Waits about ten seconds for the launcher, then ends it with exit code 1043.
void WaitForLauncher();
