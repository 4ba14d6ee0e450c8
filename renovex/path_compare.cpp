/*
 * Both sides of a comparison are reduced to one form, upper-cased with trailing backslashes
 * dropped; LongFullPath gives the spelling to feed in.
 */
#include "path_compare.h"

#include <windows.h>

namespace {

// Upper-cased without trailing backslashes, for a comparison that ignores case.
std::wstring ComparableForm(const std::wstring& path) {
    std::wstring form = path;
    while (!form.empty() && form.back() == L'\\') form.pop_back();
    if (!form.empty()) ::CharUpperBuffW(&form[0], static_cast<DWORD>(form.size()));
    return form;
}

}  // namespace

bool IsSameOrBelow(const std::wstring& inner, const std::wstring& outer) {
    const std::wstring a = ComparableForm(inner);
    const std::wstring b = ComparableForm(outer);
    if (a.empty() || b.empty() || a.size() < b.size()) return false;
    if (a.compare(0, b.size(), b) != 0) return false;
    // Whole components only: "C:\AB" shares the prefix "C:\A" but is not below it.
    return a.size() == b.size() || a[b.size()] == L'\\';
}

bool IsSamePath(const std::wstring& a, const std::wstring& b) {
    return ComparableForm(a) == ComparableForm(b);
}

std::wstring LongFullPath(const std::wstring& folder) {
    if (folder.empty()) return folder;
    wchar_t full[MAX_PATH] = {};
    const DWORD fullChars = ::GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
    // A result of MAX_PATH or more is the size needed, not a path, so the input is kept.
    if (fullChars == 0 || fullChars >= MAX_PATH) return folder;
    wchar_t longPath[MAX_PATH] = {};
    const DWORD longChars = ::GetLongPathNameW(full, longPath, MAX_PATH);
    if (longChars == 0 || longChars >= MAX_PATH) return full;
    return longPath;
}
