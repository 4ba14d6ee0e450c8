// The module-handle step of the start-up, in a unit of its own so that a test
// build can link another one.
#include "startup.h"

HMODULE GetProgramModule() { return ::GetModuleHandleW(nullptr); }
