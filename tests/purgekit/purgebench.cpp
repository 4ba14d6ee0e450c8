// Benchmark helper, run inside a prefix of its own: lays a product tree of many
// keys with values in the 32-bit view and times its removal by Purgekit.exe
// (beside this program) against the system's "reg delete ... /reg:32 /f", in
// alternating order, on identical trees. Times are taken here, inside Wine,
// from process start to process end.
//   purgebench <rounds> <keys>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../common/handles.h"
#include "harness/harness.h"

namespace {

const wchar_t kMaker[] = L"Software\\ORVA";
const wchar_t kProductName[] = L"ORVA Voltrix";
constexpr REGSAM kView32 = KEY_WOW64_32KEY;

void SetValues(HKEY key, int index) {
    const std::wstring text = L"C:\\Program Files\\ORVA\\Voltrix\\item" + std::to_wstring(index);
    ::RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    const DWORD number = static_cast<DWORD>(index);
    ::RegSetValueExW(key, L"Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     sizeof(number));
    const BYTE blob[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ::RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof(blob));
}

orva::UniqueHKey CreateKey(HKEY parent, const std::wstring& name) {
    orva::UniqueHKey key;
    ::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView32, nullptr,
                      key.Put(), nullptr);
    return key;
}

// `keys` keys below the product key, in branches of 100 (a branch key and its
// 99 leaves), each with three values.
bool LayTree(int keys) {
    orva::UniqueHKey product = CreateKey(HKEY_LOCAL_MACHINE, std::wstring(kMaker) + L"\\" +
                                                                 kProductName);
    if (!product) return false;
    SetValues(product.Get(), 0);
    orva::UniqueHKey branch;
    for (int i = 0; i < keys; ++i) {
        if (i % 100 == 0) {
            branch = CreateKey(product.Get(), L"Branch " + std::to_wstring(i / 100));
            if (!branch) return false;
            SetValues(branch.Get(), i);
            continue;
        }
        orva::UniqueHKey leaf = CreateKey(branch.Get(), L"Leaf " + std::to_wstring(i));
        if (!leaf) return false;
        SetValues(leaf.Get(), i);
    }
    return true;
}

bool ProductExists() {
    orva::UniqueHKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kMaker) + L"\\" + kProductName).c_str(),
                           0, KEY_READ | kView32, key.Put()) == ERROR_SUCCESS;
}

// Seconds from the start of the process to its end; negative on failure.
double TimeRun(const std::wstring& commandLine, HANDLE nul) {
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    harness::Started started = harness::Start(commandLine, L"", {}, nul);
    if (!started.process) return -1;
    const DWORD code = harness::WaitExit(started.process.Get(), INFINITE);
    ::QueryPerformanceCounter(&end);
    if (code != 0) return -1;
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

std::wstring PurgekitCommand() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    folder.resize(folder.rfind(L'\\') + 1);
    return L"\"" + folder + L"Purgekit.exe\"";
}

std::wstring RegCommand() {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    return L"\"" + std::wstring(system) +
           L"\\reg.exe\" delete \"HKLM\\Software\\ORVA\\ORVA Voltrix\" /reg:32 /f";
}

// Lays a fresh tree and times one removal of it; negative when it went wrong.
double Measure(const std::wstring& commandLine, int keys, HANDLE nul) {
    if (!LayTree(keys)) return -1;
    const double seconds = TimeRun(commandLine, nul);
    if (ProductExists()) return -1;
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? _wtoi(argv[1]) : 11;
    const int keys = argc > 2 ? _wtoi(argv[2]) : 10000;
    orva::UniqueFile nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ |
                                       FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ::SetHandleInformation(nul.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const std::wstring purgekit = PurgekitCommand();
    const std::wstring reg = RegCommand();
    // One untimed removal by each first: the first run of a program and the
    // server's first large tree cost extra and would weigh on whichever went first.
    if (Measure(purgekit, keys, nul.Get()) <= 0 || Measure(reg, keys, nul.Get()) <= 0) {
        printf("warm-up failed\n");
        return 1;
    }
    std::vector<double> ratios, purgekitTimes, regTimes;
    for (int round = 0; round < rounds; ++round) {
        double p = 0, r = 0;
        if (round % 2 == 0) {
            p = Measure(purgekit, keys, nul.Get());
            r = Measure(reg, keys, nul.Get());
        } else {
            r = Measure(reg, keys, nul.Get());
            p = Measure(purgekit, keys, nul.Get());
        }
        if (p <= 0 || r <= 0) {
            printf("round %d failed (Purgekit %.3f s, reg %.3f s)\n", round + 1, p, r);
            return 1;
        }
        printf("round %d: Purgekit %.3f s, reg %.3f s, ratio %.3f\n", round + 1, p, r, p / r);
        fflush(stdout);
        purgekitTimes.push_back(p);
        regTimes.push_back(r);
        ratios.push_back(p / r);
    }
    printf("keys %d, rounds %d: median Purgekit %.3f s, median reg %.3f s\n", keys, rounds,
           Median(purgekitTimes), Median(regTimes));
    double purgekitTotal = 0, regTotal = 0;
    for (size_t i = 0; i < ratios.size(); ++i) {
        purgekitTotal += purgekitTimes[i];
        regTotal += regTimes[i];
    }
    printf("ratio of total times: %.3f\n", purgekitTotal / regTotal);
    printf("median ratio (Purgekit / reg): %.3f\n", Median(ratios));
    return 0;
}
