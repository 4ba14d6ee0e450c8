// Comparing folder paths as the file system means them: whole components, case
// ignored, trailing backslashes not counted, one spelling for each folder.
#pragma once

#include <string>

// The folder as the file system spells it: made absolute, "." and ".." resolved,
// short (8.3) names made long where the folder exists; as given when that fails.
std::wstring LongFullPath(const std::wstring& folder);

// True when both name the same folder as written (case and trailing
// backslashes aside).
bool IsSamePath(const std::wstring& a, const std::wstring& b);

// True when `inner` is `outer` or lies below it, as whole components.
bool IsSameOrBelow(const std::wstring& inner, const std::wstring& outer);
