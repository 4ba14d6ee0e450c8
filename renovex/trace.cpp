/*
 * Builds each trace line in one fixed buffer, the prefix first and the formatted text behind it,
 * then hands it to the debugger output.
 */
#include "trace.h"

#include <windows.h>

#include <cstdarg>

#include "../common/bounded_format.h"

namespace {
const wchar_t kPrefix[] = L"<orpm><Renovex> ";
const size_t kLineChars = 256;  // the NUL included
}  // namespace

void WriteTrace(const wchar_t* format, ...) {
    wchar_t line[kLineChars] = {};
    // The prefix length without its NUL, so the text begins exactly where the prefix ends.
    const size_t prefixChars = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
    orva::CopyBounded(line, kLineChars, kPrefix);
    va_list args;
    va_start(args, format);
    orva::FormatBoundedV(line + prefixChars, kLineChars - prefixChars, format, args);
    va_end(args);
    ::OutputDebugStringW(line);
}
