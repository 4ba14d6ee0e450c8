// Removal of a product's key below the maker key "Software\ORVA" of
// HKEY_LOCAL_MACHINE, with everything under it, in one chosen registry view.
#pragma once

#include <windows.h>

// viewFlag non-zero: the 64-bit view; zero: the 32-bit view.
// Returns the error of opening the maker key, else the error of the removal,
// else the result of closing the maker key.
LONG DeleteProductKey(int viewFlag, const wchar_t* productKeyName);
