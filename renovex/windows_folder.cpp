#include "windows_folder.h"

// The shared Windows folder: on a terminal server a program that is not marked
// as aware of it gets a private Windows folder from GetWindowsDirectoryW, which
// holds no system32.
UINT ReadWindowsFolder(wchar_t* buffer, UINT capacity) {
    return ::GetSystemWindowsDirectoryW(buffer, capacity);
}
