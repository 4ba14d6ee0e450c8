// The run's long fixed waits. The shipped program links seams_shipped.cpp;
// a test build links a shorter one. There is no run-time switch.
#pragma once

#include <windows.h>

// The run's two fixed pauses (10 s each).
void PauseRun(DWORD milliseconds);

// How many 100 ms cycles RunAndWait waits after its first wait (600, about a minute).
int RunAndWaitCycles();
