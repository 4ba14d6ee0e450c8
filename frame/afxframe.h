// The small application frame both programs are built on: what they need of a
// class library, and nothing more. One application object, constructed before
// the entry point; AfxWinInit stores the start-up data; a GUI program's entry
// calls InitInstance once on the main thread and then closes like a frame
// without a main window does.
#pragma once

#include <windows.h>

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // No main window: posts a quit message, runs the thread's message loop until
    // it arrives (messages queued before it are dispatched), then ExitInstance.
    virtual int Run();
    virtual int ExitInstance() { return 0; }

    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 0;
};

CWinApp* AfxGetApp();

// Stores the start-up data in the application object; non-zero when the frame is ready.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

// The GUI program entry: start-up, InitInstance, then Run or ExitInstance.
// The process exit code is always 0, whatever InitInstance or Run gave.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
