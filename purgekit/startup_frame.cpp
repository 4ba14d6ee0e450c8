// The frame's start-up step, in a unit of its own so that a test build can link
// another one.
#include "startup.h"

#include "../frame/afxframe.h"

BOOL InitApplicationFrame(HMODULE module, LPWSTR commandLine) {
    return AfxWinInit(module, nullptr, commandLine, 0);
}
