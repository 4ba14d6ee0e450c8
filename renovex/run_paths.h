// What the update run derives from the package path ("Path" of the settings).
#pragma once

#include <windows.h>

#include <string>

// The text before the first "\Temp\", or empty when there is none.
std::wstring InstallRootOf(const wchar_t* path);

// The number behind the last backslash, read as wcstol reads base 10 (white space,
// sign, digits; 0 without digits; clamped to the 32-bit range). A text without a
// backslash is read whole.
int PackageNumberOf(const wchar_t* path);

// The text behind the last backslash (the whole text when there is none): the
// name of the package folder as the updater wrote it.
std::wstring PackageNameOf(const wchar_t* path);

// Every path of the run. The folder paths sit in zero-filled buffers of MAX_PATH
// characters plus one, so that they keep the second NUL the shell wants.
struct RunPaths {
    std::wstring installRoot;
    std::wstring packageName;  // the last element of "Path"
    wchar_t downloadFolder[MAX_PATH + 1];
    wchar_t stagingFolder[MAX_PATH + 1];
    wchar_t keepFile[MAX_PATH];
    wchar_t stagedKeepFile[MAX_PATH];
    wchar_t packageFolder[MAX_PATH + 1];
    wchar_t setupFile[MAX_PATH];
};

// Forms every path from "Path" and the user's temporary folder. False, after a
// trace, when one of them would not fit its buffer: the run then stops.
bool FormRunPaths(const wchar_t* path, RunPaths& paths);
