// Where the run waits or asks. The shipped program links seams_shipped.cpp; a
// test build links one of its own at link time. There is no run-time switch.
#pragma once

#include <windows.h>

// The run's two fixed pauses (10 s each).
void PauseRun(DWORD milliseconds);

// How many 100 ms cycles RunAndWait waits after its first wait (600, about a minute).
int RunAndWaitCycles();

// Shows a message box with no owner window; the answer as MessageBoxW gives it.
int AskUser(const wchar_t* text, const wchar_t* caption, UINT type);
