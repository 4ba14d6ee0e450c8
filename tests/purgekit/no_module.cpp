// Test build of Purgekit whose own module handle cannot be obtained.
#include "../../purgekit/startup.h"

HMODULE GetProgramModule() { return nullptr; }
