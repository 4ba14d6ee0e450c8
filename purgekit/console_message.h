// A fixed message on standard output that shows the same on every console:
// UTF-16 to a real console, UTF-8 when the output goes to a file or a pipe.
#pragma once

#include <windows.h>

void PrintMessage(const wchar_t* text);
