// What the update run derives from the package path ("Path" of the settings).
#pragma once

#include <string>

// The text before the first "\Temp\", or empty when there is none.
std::wstring InstallRootOf(const wchar_t* path);

// The number behind the last backslash, read as wcstol reads base 10 (white space,
// sign, digits; 0 without digits; clamped to the 32-bit range). A text without a
// backslash is read whole.
int PackageNumberOf(const wchar_t* path);
