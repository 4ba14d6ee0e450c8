#include "run_paths.h"

#include <cerrno>
#include <climits>
#include <cwchar>

std::wstring InstallRootOf(const wchar_t* path) {
    const wchar_t* temp = std::wcsstr(path, L"\\Temp\\");
    return temp ? std::wstring(path, temp) : std::wstring();
}

int PackageNumberOf(const wchar_t* path) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    const long long value = std::wcstoll(slash ? slash + 1 : path, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
