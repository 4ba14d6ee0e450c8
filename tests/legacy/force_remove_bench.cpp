// Removes the folder given as its only argument with ForceRemoveFolder and prints
// how long that took in milliseconds: the timing side of scripts/bench-force-remove.
#include <windows.h>

#include <cstdio>

#include "../../renovex/app.h"

namespace {
CRenovexApp& App() {
    static CRenovexApp app;
    return app;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    App().ForceRemoveFolder(argv[1]);
    ::QueryPerformanceCounter(&end);
    const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
    std::printf("%.1f\n", ms);
    return ::GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES ? 0 : 1;
}
