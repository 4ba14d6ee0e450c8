#include "seams.h"

void PauseRun(DWORD milliseconds) { ::Sleep(milliseconds); }

int RunAndWaitCycles() { return 600; }
