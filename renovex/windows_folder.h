// The shared Windows folder, read in a unit of its own so that a unit test can
// link a stand-in (a folder too long to hold the system folder, say).
#pragma once

#include <windows.h>

// As GetSystemWindowsDirectoryW: the length written, or the size needed when
// `capacity` is too small, or 0 on failure.
UINT ReadWindowsFolder(wchar_t* buffer, UINT capacity);
