// Trace lines on the debugger output, each behind the prefix "<orpm><Renovex> ".
#pragma once

// Conversions: %s (wide string), %d, %u, %X. A line keeps at most 255 characters;
// what does not fit is dropped.
void WriteTrace(const wchar_t* format, ...);
