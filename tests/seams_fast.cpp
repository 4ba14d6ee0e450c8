// The test build: pauses of a hundredth of the shipped ones, unless a test holds
// the run at each pause (events "RenovexTestPaused" / "RenovexTestResume"); a
// shorter RunAndWait limit; real message boxes, which the tests answer.
#include <windows.h>

#include "../renovex/seams.h"

void PauseRun(DWORD milliseconds) {
    HANDLE paused = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"RenovexTestPaused");
    HANDLE resume = ::OpenEventW(SYNCHRONIZE, FALSE, L"RenovexTestResume");
    if (paused && resume) {
        ::SetEvent(paused);
        ::WaitForSingleObject(resume, 120000);
    } else {
        ::Sleep(milliseconds / 100);
    }
    if (paused) ::CloseHandle(paused);
    if (resume) ::CloseHandle(resume);
}

int RunAndWaitCycles() { return 30; }

int AskUser(const wchar_t* text, const wchar_t* caption, UINT type) {
    return ::MessageBoxW(nullptr, text, caption, type);
}
