// A test build whose message boxes cannot be shown: MessageBoxW's failure (0).
#include <windows.h>

#include "../renovex/seams.h"

void PauseRun(DWORD milliseconds) { ::Sleep(milliseconds / 100); }

int RunAndWaitCycles() { return 30; }

int AskUser(const wchar_t*, const wchar_t*, UINT) { return 0; }
