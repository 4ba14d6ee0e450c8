#include "process_terminator.h"

// Filled in with the legacy removal.
void TerminateProcessesByName(const wchar_t*) {}
