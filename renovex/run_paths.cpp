/*
 * The run's paths come from the package path: the install root before "\Temp\", and the package
 * name and number behind the last backslash. FormRunPaths forms them in order, each from those
 * before, and stops at the first that does not fit.
 */
#include "run_paths.h"

#include <cerrno>
#include <climits>
#include <cwchar>

#include "../common/bounded_format.h"
#include "trace.h"

std::wstring InstallRootOf(const wchar_t* path) {
    // Example: "C:\Prog\Temp\12" gives "C:\Prog"; wcsstr takes the first "\Temp\" it finds and
    // matches case exactly.
    const wchar_t* temp = std::wcsstr(path, L"\\Temp\\");
    return temp ? std::wstring(path, temp) : std::wstring();
}

int PackageNumberOf(const wchar_t* path) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    // Example: "...\Temp\12abc" reads as 12, since wcstoll stops at the first non-digit; the
    // 64-bit value is clamped, not cast.
    const long long value = std::wcstoll(slash ? slash + 1 : path, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::wstring PackageNameOf(const wchar_t* path) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return slash ? std::wstring(slash + 1) : std::wstring(path);
}

namespace {

// A path that does not fit its buffer is never cut into another path: the run stops.
bool Fits(bool fit, const wchar_t* what, const wchar_t* base) {
    if (!fit) WriteTrace(L"Path too long, the run stops: %s from %s\n", what, base);
    return fit;
}

}  // namespace

bool FormRunPaths(const wchar_t* path, RunPaths& paths) {
    paths.installRoot = InstallRootOf(path);
    paths.packageName = PackageNameOf(path);
    wchar_t tempFolder[1024] = {};
    ::GetTempPathW(1024, tempFolder);
    const wchar_t* r = paths.installRoot.c_str();
    return Fits(orva::FormatBounded(paths.downloadFolder, MAX_PATH, L"%s\\Temp", r),
                L"download folder", r) &&
           Fits(orva::FormatBounded(paths.stagingFolder, MAX_PATH, L"%sPathmend_Temp", tempFolder),
                L"staging folder", tempFolder) &&
           Fits(orva::FormatPath(paths.keepFile, L"%s\\process.xml", r), L"keep file", r) &&
           Fits(orva::FormatPath(paths.stagedKeepFile, L"%s\\process.xml", paths.stagingFolder),
                L"staged keep file", paths.stagingFolder) &&
           Fits(orva::FormatBounded(paths.packageFolder, MAX_PATH, L"%s\\%d", paths.downloadFolder,
                                    PackageNumberOf(path)),
                L"package folder", paths.downloadFolder) &&
           Fits(orva::FormatPath(paths.setupFile, L"%s\\setup.exe", paths.packageFolder),
                L"setup.exe", paths.packageFolder);
}
