// Times the package check on the folder given: the digest through CNG, the
// digest through CryptoAPI, and the admin-only reset, each `rounds` times.
// Prints one line per measurement: the timing side of scripts/bench-digest.
// Usage: digest_bench.exe <folder> [rounds]
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "../../renovex/package_check.h"
#include "../../renovex/package_hash.h"

namespace {

double NowMs() {
    LARGE_INTEGER frequency, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool TimeDigest(const wchar_t* folder, const char* what, package_hash::SourceOpener opener) {
    PackageDigest digest;
    const double start = NowMs();
    const bool taken = package_hash::TakePackageDigestWith(folder, opener, digest);
    const double digestMs = NowMs() - start;
    const Sha256 summary = digest.Summary();
    const double summaryMs = NowMs() - start - digestMs;
    std::printf("%s digest: %.1f ms for %u files (summary %.1f ms, first byte %02x)%s\n", what,
                digestMs, static_cast<unsigned>(digest.files.size()), summaryMs, summary[0],
                taken ? "" : " FAILED");
    return taken;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const int rounds = argc > 2 ? static_cast<int>(std::wcstol(argv[2], nullptr, 10)) : 3;
    bool all = true;
    for (int i = 0; i < rounds; ++i) {
        all = TimeDigest(argv[1], "CNG", package_hash::OpenCngSha256) && all;
        all = TimeDigest(argv[1], "CryptoAPI", package_hash::OpenCryptoApiSha256) && all;
        const double start = NowMs();
        const bool reset = MakeAdminOnly(argv[1]);
        std::printf("admin-only reset: %.1f ms%s\n", NowMs() - start, reset ? "" : " FAILED");
        all = reset && all;
    }
    return all ? 0 : 1;
}
