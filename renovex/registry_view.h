// Every registry access of Renovex goes to HKEY_LOCAL_MACHINE as a 32-bit
// process sees it. The 32-bit deliverable needs no flag for that; the 64-bit
// build of the same sources has to ask for the 32-bit view.
#pragma once

#include <windows.h>

#ifdef _WIN64
constexpr REGSAM kRegView32 = KEY_WOW64_32KEY;
#else
constexpr REGSAM kRegView32 = 0;
#endif

// The updater's settings key, relative to HKEY_LOCAL_MACHINE.
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Orva\\ORVA Pathmend";

// Deletes a key below HKEY_LOCAL_MACHINE with everything under it, in the 32-bit view.
// SHDeleteKeyW on HKEY_LOCAL_MACHINE would follow the caller's bitness, so the
// deletion is made relative to a parent opened in that view.
LSTATUS DeleteMachineKeyTree(const wchar_t* keyPath);
