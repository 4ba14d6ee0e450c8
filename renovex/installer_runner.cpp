// Starts a program hidden and waits about a minute for it, serving this
// thread's messages meanwhile; a program still running then is ended.
#include "../common/handles.h"
#include "app.h"
#include "program_start.h"
#include "seams.h"

namespace {

constexpr DWORD kCycleWait = 100;

bool Ended(HANDLE process) { return ::WaitForSingleObject(process, kCycleWait) != WAIT_TIMEOUT; }

void ServeMessages() {
    MSG message = {};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Without SEE_MASK_FLAG_NO_UI the shell answers a file it cannot start with an
// error box, which would hold an unattended run until someone closes it.
orva::UniqueHandle StartHidden(const wchar_t* folder, const wchar_t* file,
                               const wchar_t* parameters) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = L"open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_HIDE;
    if (!StartProgram(&info)) return orva::UniqueHandle();
    return orva::UniqueHandle(info.hProcess);
}

}  // namespace

int CRenovexApp::RunAndWait(const wchar_t* folder, const wchar_t* file,
                            const wchar_t* parameters) {
    const orva::UniqueHandle process = StartHidden(folder, file, parameters);
    if (!process) return 1;
    if (Ended(process.Get())) return 1;
    for (int cycles = RunAndWaitCycles(); cycles > 0; --cycles) {
        ServeMessages();
        if (Ended(process.Get())) return 1;
    }
    ::TerminateProcess(process.Get(), 0);
    return 0;
}
