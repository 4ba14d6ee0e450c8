#include "console_message.h"

namespace {

bool IsConsole(HANDLE output) {
    DWORD mode = 0;
    return ::GetConsoleMode(output, &mode) != FALSE;
}

// A console takes UTF-16 as it is, whatever its code page.
void WriteToConsole(HANDLE output, const wchar_t* text, int length) {
    DWORD written = 0;
    ::WriteConsoleW(output, text, static_cast<DWORD>(length), &written, nullptr);
}

// A file or pipe gets bytes: UTF-8, so the Chinese text survives any code page.
void WriteUtf8(HANDLE output, const wchar_t* text, int length) {
    char bytes[512] = {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes,
                                           static_cast<int>(sizeof(bytes)), nullptr, nullptr);
    if (size <= 0) return;
    DWORD written = 0;
    ::WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr);
}

}  // namespace

void PrintMessage(const wchar_t* text) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    const int length = ::lstrlenW(text);
    if (IsConsole(output)) {
        WriteToConsole(output, text, length);
        return;
    }
    WriteUtf8(output, text, length);
}
