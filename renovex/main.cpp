// Program entry of Renovex and its one application object.
#include <windows.h>

#include "app.h"

namespace {

CRenovexApp theApp;

// Renovex runs elevated, maybe from a folder that others can write to: DLLs
// that are loaded later are searched for in the system folder only. The call
// is looked up at run time, since older systems lack it; Windows Vista is
// left out on purpose, where it breaks the shell-link object the legacy
// removal needs.
void RestrictDllSearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const DWORD version = ::GetVersion();
    const DWORD major = LOBYTE(LOWORD(version));
    const DWORD minor = HIBYTE(LOWORD(version));
    if (major == 6 && minor == 0) return;
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto fn = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (fn) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    RestrictDllSearch();
    return AfxWinMain(instance, previous, commandLine, show);
}
