// Stand-ins linked into the removal unit tests in place of Renovex's own units
// for the process query, the Windows folder and the program start. By default they behave as the
// real ones; a test switches them for its own duration.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

enum class ProcessQuery { Real, Missing, Failing };
extern ProcessQuery processQuery;
extern std::wstring windowsFolder;  // empty: the real one

// When set, a program start hands back a duplicate of this process instead of
// starting anything, and keeps what it was asked for.
extern HANDLE startedProcess;
struct StartRequest {
    ULONG mask = 0;
    std::wstring verb, file, parameters, folder;
    int show = -1;
};
extern StartRequest lastStart;

}  // namespace standin
