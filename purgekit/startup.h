// The two start-up steps of Purgekit: its own module handle and the frame's
// initialisation. A test build links other definitions to make each one fail.
#pragma once

#include <windows.h>

// The program's own module handle; NULL on failure.
HMODULE GetProgramModule();
// Initialises the application frame; non-zero when it is ready.
BOOL InitApplicationFrame(HMODULE module, LPWSTR commandLine);
