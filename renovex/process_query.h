// The system's query of a process's basic information, looked up in ntdll at run
// time. Kept in a unit of its own so that a unit test can link a stand-in.
#pragma once

#include <windows.h>

using ProcessQueryFn = LONG(NTAPI*)(HANDLE process, ULONG informationClass, PVOID information,
                                    ULONG size, PULONG returnedSize);

// NtQueryInformationProcess of the loaded ntdll, or nullptr.
ProcessQueryFn FindProcessQuery(HMODULE ntdll);
