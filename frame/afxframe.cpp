/*
 * Implements the frame: each CWinApp registers itself in a file-level pointer when constructed,
 * AfxWinInit copies start-up data into it, and AfxWinMain runs InitInstance, then Run on success
 * or ExitInstance on failure.
 */
#include "afxframe.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
    // Clears the pointer only while it still names this object, so destroying another application
    // leaves the registered one in place.
    if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
    ::PostQuitMessage(0);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (app) {
        app->m_hInstance = hInstance;
        app->m_lpCmdLine = lpCmdLine;
        app->m_nCmdShow = nCmdShow;
    }
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow)) return 0;
    if (app->InitInstance()) {
        app->Run();
    } else {
        app->ExitInstance();
    }
    return 0;
}
