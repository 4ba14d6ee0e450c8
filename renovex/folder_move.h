// Moving and removing the folders of the run's staging phase. Every operation
// checks its own outcome: the shell's answer alone never decides.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// What the file system says of a path itself (of a link, not of its target).
DWORD AttributesOf(const std::wstring& path);
bool Exists(const std::wstring& path);  // a file or a folder
bool FolderExists(const std::wstring& path);

// "." or "..", the two names a listing gives that are no entries.
bool IsDotName(const wchar_t* name);

struct FolderEntry {
    std::wstring name;
    DWORD attributes;
};
// The entries of one folder, "." and ".." left out, read to the end of the
// listing before anything is done with them, so that no search stays open while
// a subfolder is worked on. False when the folder cannot be listed (the error is
// left for GetLastError).
bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>& entries);

// Moves one folder to a path where nothing is yet; 1 when it has really moved
// (the source gone, the target there), else 0 after the trace
// "MoveFolder error! code = %X". A target that already exists is refused, so
// the source never lands inside a folder, and a file is never replaced. On one
// volume the shell moves it; across volumes the folder is copied and the source
// deleted, and a move that fails part way is undone: the folder is whole at the
// source again and nothing of it is left at the target.
int MoveFolder(const wchar_t* from, const wchar_t* to);

// Removes a folder tree that holds no link of any kind. Nothing is removed and
// false is returned when a link is met anywhere below (it is never followed);
// false, too, when an entry cannot be removed.
bool RemoveLinkFreeTree(const wchar_t* folder);
