#include "launcher_wait.h"

DWORD GetParentProcessId() { return static_cast<DWORD>(-1); }

// Filled in with the launcher wait.
void WaitForLauncher() {}
