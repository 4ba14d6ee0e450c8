/*
 * Passes the shell's program start straight to ShellExecuteExW.
 */
#include "program_start.h"

BOOL StartProgram(SHELLEXECUTEINFOW* info) { return ::ShellExecuteExW(info); }
