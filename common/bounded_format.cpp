/*
 * Formats a small printf subset into a caller's wide buffer. FormatBoundedV walks the format and
 * hands each literal character or converted argument to a Writer. Writer counts what it stored and
 * notes when a character did not fit, so the text is truncated and never overflows. Finish then
 * ends it with a NUL.
 */
#include "bounded_format.h"

#include <cstdint>

namespace orva {
namespace {

class Writer {
public:
    Writer(wchar_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // Put keeps the last slot for the NUL: with capacity 4, "abcde" stores "abc" and marks the
    // text cut, and every later character is dropped, not written.
    void Put(wchar_t c) {
        if (length_ + 1 < capacity_) {
            buffer_[length_++] = c;
        } else {
            cut_ = true;
        }
    }
    void PutText(const wchar_t* text) {
        if (!text) text = L"(null)";
        while (*text) Put(*text++);
    }
    // Digits come out lowest first and are emitted in reverse, e.g. 255 in base 16 gives 'f','f';
    // 16 slots hold the at most 10 decimal or 8 hex digits of a 32-bit value.
    void PutUnsigned(uint32_t value, uint32_t base, bool upper) {
        const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
        wchar_t reversed[16];
        int count = 0;
        do {
            reversed[count++] = digits[value % base];
            value /= base;
        } while (value != 0);
        while (count > 0) Put(reversed[--count]);
    }
    void PutSigned(int32_t value) {
        if (value < 0) {
            Put(L'-');
            // Negating in unsigned arithmetic keeps INT_MIN defined: -2147483648 becomes
            // 2147483648.
            PutUnsigned(0u - static_cast<uint32_t>(value), 10, false);
        } else {
            PutUnsigned(static_cast<uint32_t>(value), 10, false);
        }
    }
    bool Finish() {
        if (capacity_ > 0) buffer_[length_] = L'\0';
        return !cut_ && capacity_ > 0;
    }

private:
    wchar_t* buffer_;
    size_t capacity_;
    size_t length_ = 0;
    bool cut_ = false;
};

}  // namespace

bool FormatBoundedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
    Writer out(buffer, capacity);
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out.Put(*p);
            continue;
        }
        switch (*++p) {
            case L's': out.PutText(va_arg(args, const wchar_t*)); break;
            case L'd': out.PutSigned(static_cast<int32_t>(va_arg(args, int))); break;
            case L'u': out.PutUnsigned(va_arg(args, unsigned int), 10, false); break;
            case L'X': out.PutUnsigned(va_arg(args, unsigned int), 16, true); break;
            case L'x': out.PutUnsigned(va_arg(args, unsigned int), 16, false); break;
            case L'%': out.Put(L'%'); break;
            case L'\0': return out.Finish();  // a lone '%' at the end
            default:
                // An unknown conversion is copied as written and consumes no argument.
                out.Put(L'%');
                out.Put(*p);
                break;
        }
    }
    return out.Finish();
}

bool FormatBounded(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const bool fit = FormatBoundedV(buffer, capacity, format, args);
    va_end(args);
    return fit;
}

bool CopyBounded(wchar_t* buffer, size_t capacity, const wchar_t* text) {
    return FormatBounded(buffer, capacity, L"%s", text);
}

}  // namespace orva
