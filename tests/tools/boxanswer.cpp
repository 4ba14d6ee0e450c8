// Message-box answerer: waits for a box with the given caption, prints its text,
// optionally deletes a file or folder first, then presses the button.
//   boxanswer <caption> retry|cancel [seconds to wait, default 60] [path to remove first]
// Exit code 0 when a box was answered, 1 when none came.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../harness/harness.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: boxanswer <caption> retry|cancel [seconds] [path]\n");
        return 2;
    }
    const int answer = std::wstring(argv[2]) == L"retry" ? IDRETRY : IDCANCEL;
    const DWORD seconds = argc > 3 ? _wtoi(argv[3]) : 60;
    const std::wstring removeFirst = argc > 4 ? argv[4] : L"";
    harness::BoxAnswerer answerer(argv[1], {answer}, [&](int) {
        if (!removeFirst.empty()) harness::RemoveTree(removeFirst);
    });
    for (DWORD i = 0; i < seconds * 10 && answerer.Count() == 0; ++i) ::Sleep(100);
    ::Sleep(300);
    const auto seen = answerer.Seen();
    for (const auto& box : seen) printf("box: %s\n", harness::Narrow(box.text).c_str());
    return seen.empty() ? 1 : 0;
}
