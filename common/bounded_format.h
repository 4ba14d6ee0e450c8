// Bounded printf-style formatting into fixed wide-character buffers.
// Knows exactly the conversions this system uses: %s (wide string), %d, %u, %X, %x and %%.
// The output always ends in a NUL within the buffer; the result says whether all of it fit.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace orva {

bool FormatBoundedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);
bool FormatBounded(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);

// Fills a fixed array; false when the text had to be cut.
template <size_t N>
bool FormatPath(wchar_t (&buffer)[N], const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const bool fit = FormatBoundedV(buffer, N, format, args);
    va_end(args);
    return fit;
}

// Copies text into a fixed array; false when it had to be cut.
bool CopyBounded(wchar_t* buffer, size_t capacity, const wchar_t* text);

}  // namespace orva
