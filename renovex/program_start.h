// The shell's start of a program, in a unit of its own so that a unit test can
// link a stand-in that hands back a process of its choosing.
#pragma once

#include <windows.h>
#include <shellapi.h>

// As ShellExecuteExW.
BOOL StartProgram(SHELLEXECUTEINFOW* info);
