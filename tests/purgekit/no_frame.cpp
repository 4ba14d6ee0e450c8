// Test build of Purgekit whose application frame fails to initialise.
#include "../../purgekit/startup.h"

BOOL InitApplicationFrame(HMODULE, LPWSTR) { return FALSE; }
