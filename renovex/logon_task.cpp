#include "logon_task.h"

// Filled in with the legacy removal.
LONG DisableLogonStartup(const wchar_t*) { return 0; }
