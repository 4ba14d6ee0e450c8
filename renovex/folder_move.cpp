#include "folder_move.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "../common/handles.h"
#include "path_compare.h"
#include "trace.h"

DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool Exists(const std::wstring& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDotName(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data;
    orva::UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // not even "."
    do {
        if (!IsDotName(data.cFileName)) entries.push_back({data.cFileName, data.dwFileAttributes});
    } while (::FindNextFileW(find.Get(), &data));
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

namespace {

bool HoldsLink(const std::wstring& folder) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries)) return true;  // what cannot be seen is not trusted
    for (const FolderEntry& e : entries) {
        if (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
        if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && HoldsLink(folder + L"\\" + e.name)) {
            return true;
        }
    }
    return false;
}

// Deletes a file; a read-only bit is cleared first and set again when the file stays.
DWORD DeleteOneFile(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    const DWORD err = ::GetLastError();
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes);
    return err;
}

// Deletes a tree depth first; stops at the first entry that stays. Links are
// never entered: meeting one is a failure.
DWORD DeleteTree(const std::wstring& folder) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries)) return ERROR_ACCESS_DENIED;
    for (const FolderEntry& e : entries) {
        const std::wstring path = folder + L"\\" + e.name;
        if (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_ACCESS_FILE;
        const DWORD err = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? DeleteTree(path)
                                                                    : DeleteOneFile(path, e.attributes);
        if (err != ERROR_SUCCESS) return err;
    }
    if (::RemoveDirectoryW(folder.c_str())) return ERROR_SUCCESS;
    return ::GetLastError();
}

// Copies a tree into a new folder; stops at the first entry that cannot be
// copied. Links are never followed: meeting one is a failure.
DWORD CopyTree(const std::wstring& from, const std::wstring& to) {
    if (!::CreateDirectoryW(to.c_str(), nullptr)) return ::GetLastError();
    std::vector<FolderEntry> entries;
    if (!ListFolder(from, entries)) return ERROR_ACCESS_DENIED;
    for (const FolderEntry& e : entries) {
        if (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_ACCESS_FILE;
        const std::wstring source = from + L"\\" + e.name;
        const std::wstring target = to + L"\\" + e.name;
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            const DWORD err = CopyTree(source, target);
            if (err != ERROR_SUCCESS) return err;
        } else if (!::CopyFileW(source.c_str(), target.c_str(), TRUE)) {
            return ::GetLastError();
        }
    }
    return ERROR_SUCCESS;
}

// Puts back into `to` every folder and file of the copy `from` that is missing
// there, so that a source deleted part way is whole again.
bool RefillTree(const std::wstring& from, const std::wstring& to) {
    if (!FolderExists(to) && !::CreateDirectoryW(to.c_str(), nullptr)) return false;
    std::vector<FolderEntry> entries;
    if (!ListFolder(from, entries)) return false;
    bool whole = true;
    for (const FolderEntry& e : entries) {
        const std::wstring source = from + L"\\" + e.name;
        const std::wstring target = to + L"\\" + e.name;
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            whole = RefillTree(source, target) && whole;
        } else if (!Exists(target)) {
            whole = ::CopyFileW(source.c_str(), target.c_str(), TRUE) && whole;
        }
    }
    return whole;
}

// The folder a path lies in.
std::wstring ParentOf(const wchar_t* path) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    if (!slash) return L".";
    if (slash == path + 2 && path[1] == L':') return std::wstring(path, slash + 1);
    return std::wstring(path, slash);
}

bool VolumeOf(const std::wstring& path, std::wstring& volume) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(path.c_str(), buffer, MAX_PATH)) return false;
    volume = buffer;
    return true;
}

// Only a difference that both volumes show counts: where one cannot be told,
// the shell moves the folder and its answer is checked as usual.
bool OnOtherVolumes(const wchar_t* from, const wchar_t* to) {
    std::wstring source, target;
    if (!VolumeOf(from, source) || !VolumeOf(ParentOf(to), target)) return false;
    return !IsSamePath(source, target);
}

// The shell's answer is not trusted either way: it can report a move it did not
// make, or a failure after the folder has moved.
DWORD MoveWithShell(const wchar_t* from, const wchar_t* to) {
    SHFILEOPSTRUCTW op = {};
    op.hwnd = nullptr;
    op.wFunc = FO_MOVE;
    op.pFrom = from;
    op.pTo = to;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    const int code = ::SHFileOperationW(&op);
    if (!Exists(from) && FolderExists(to)) return ERROR_SUCCESS;
    return code != 0 ? static_cast<DWORD>(code) : ERROR_BUSY;
}

// Leaves the source whole and the target gone after a copy or delete that
// stopped part way.
void UndoMoveAcrossVolumes(const std::wstring& from, const std::wstring& to) {
    if (!RefillTree(to, from)) {
        WriteTrace(L"Move across volumes could not be undone, both parts stay: %s -> %s\n",
                   from.c_str(), to.c_str());
        return;
    }
    if (Exists(to) && DeleteTree(to) != ERROR_SUCCESS) {
        WriteTrace(L"Copy left behind by an undone move: %s\n", to.c_str());
    }
    WriteTrace(L"Move across volumes undone, the folder stays whole at: %s\n", from.c_str());
}

// Another volume: the shell's move would be a copy and a delete anyway; doing
// them here lets a move that fails part way be undone.
DWORD MoveAcrossVolumes(const std::wstring& from, const std::wstring& to) {
    DWORD err = CopyTree(from, to);
    if (err == ERROR_SUCCESS) err = DeleteTree(from);
    if (err == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (Exists(to)) UndoMoveAcrossVolumes(from, to);
    return err;
}

// "\Temp" names a folder below the root of the current drive; the shell is
// handed the full path, which it takes in every form.
bool FullPathOf(const wchar_t* path, wchar_t (&full)[MAX_PATH + 1]) {
    const DWORD chars = ::GetFullPathNameW(path, MAX_PATH, full, nullptr);
    return chars > 0 && chars < MAX_PATH;
}

DWORD MoveChecked(const wchar_t* from, const wchar_t* to) {
    // Moving onto an existing folder would put the source inside it; onto a
    // file, would replace it.
    if (Exists(to)) return ERROR_ALREADY_EXISTS;
    if (!FolderExists(from)) return ERROR_FILE_NOT_FOUND;
    // A link is never moved: the shell would carry the link, or copy what it points at.
    if (AttributesOf(from) & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_CANT_ACCESS_FILE;
    if (OnOtherVolumes(from, to)) return MoveAcrossVolumes(from, to);
    return MoveWithShell(from, to);
}

}  // namespace

int MoveFolder(const wchar_t* from, const wchar_t* to) {
    wchar_t source[MAX_PATH + 1] = {};
    wchar_t target[MAX_PATH + 1] = {};
    DWORD code = ERROR_FILENAME_EXCED_RANGE;
    if (FullPathOf(from, source) && FullPathOf(to, target)) code = MoveChecked(source, target);
    if (code == ERROR_SUCCESS) return 1;
    WriteTrace(L"MoveFolder error! code = %X\n", code);
    return 0;
}

bool RemoveLinkFreeTree(const wchar_t* folder) {
    if (HoldsLink(folder)) return false;
    return DeleteTree(folder) == ERROR_SUCCESS;
}
