/*
 * A machine key tree is deleted by opening its parent in the 32-bit view, then deleting the last
 * component below that parent.
 */
#include "registry_view.h"

#include <shlwapi.h>

#include <string>

#include "../common/handles.h"

LSTATUS DeleteMachineKeyTree(const wchar_t* keyPath) {
    const std::wstring path(keyPath ? keyPath : L"");
    const size_t slash = path.rfind(L'\\');
    // A path with no backslash, or one ending in a backslash, has no parent or no child name.
    if (path.empty() || slash == std::wstring::npos || slash + 1 == path.size()) {
        return ERROR_INVALID_PARAMETER;  // never a root-level key of the machine
    }
    orva::UniqueHKey parent;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.substr(0, slash).c_str(), 0,
                                           KEY_ALL_ACCESS | kRegView32, parent.Put());
    if (opened != ERROR_SUCCESS) return opened;
    return ::SHDeleteKeyW(parent.Get(), path.c_str() + slash + 1);
}
