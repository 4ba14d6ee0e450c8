// Whether a folder named by the old build's shortcut is that build's own folder,
// which alone may be removed by force.
#pragma once

#include <string>
#include <vector>

// The system's own folders, as the shell and the registry name them in both
// views: Windows, system, Program Files and Common Files, ProgramData, the users'
// root, profile, start-menu and temporary folders, and the like.
std::vector<std::wstring> SystemFolders();

// The Windows folder, as the shell names it; empty when it cannot be told.
std::wstring WindowsFolder();

// True when `folder` is one of `systemFolders` or a folder above one of them.
bool IsSystemFolderOrAbove(const std::wstring& folder,
                           const std::vector<std::wstring>& systemFolders);

// True when `folder` lies below `parent` (not `parent` itself). Paths are
// compared as whole components, case ignored; trailing backslashes do not count.
bool LiesInside(const std::wstring& folder, const std::wstring& parent);

// True when `folder` holds OPM.exe or Pathmnd.exe as a file directly in it.
bool HoldsOldBuildProgram(const std::wstring& folder);
