/*
 * Shipped seams: real sleeps, 600 cycles, and an ownerless message box.
 */
#include "seams.h"

void PauseRun(DWORD milliseconds) { ::Sleep(milliseconds); }

int RunAndWaitCycles() { return 600; }

int AskUser(const wchar_t* text, const wchar_t* caption, UINT type) {
    return ::MessageBoxW(nullptr, text, caption, type);
}
