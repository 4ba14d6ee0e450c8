// The application frame: InitInstance once, then Run (no main window: the closing
// message loop) or ExitInstance, and exit code 0 either way.
#include <gtest/gtest.h>

#include "../../frame/afxframe.h"

namespace {

// Counts how often the frame calls each override. InitInstance answers with `result`, which the
// frame uses to decide whether Run is called, so one class covers both paths.
class RecordingApp : public CWinApp {
public:
    BOOL result = FALSE;
    int initCalls = 0, runCalls = 0, exitCalls = 0;
    BOOL InitInstance() override {
        ++initCalls;
        return result;
    }
    int Run() override {
        ++runCalls;
        return CWinApp::Run();
    }
    int ExitInstance() override {
        ++exitCalls;
        return 7;  // not the process exit code
    }
};

// Number of WM_APP messages that reached CountingProc; the second test resets it before posting.
int g_dispatched = 0;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) ++g_dispatched;
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// For both InitInstance answers, AfxWinMain returns 0 and calls ExitInstance once, even though
// ExitInstance returns 7.
TEST(Frame, InitInstanceThenRunOrExitInstanceExitCodeZero) {
    for (BOOL result : {FALSE, TRUE}) {
        RecordingApp app;
        app.result = result;
        // Constructing the app is enough for AfxGetApp to return it.
        ASSERT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(L"x"), 0),
                  0);
        EXPECT_EQ(app.initCalls, 1);
        EXPECT_EQ(app.runCalls, result ? 1 : 0);
        EXPECT_EQ(app.exitCalls, 1);
        EXPECT_STREQ(app.m_lpCmdLine, L"x");
    }
}

// Two messages are posted to a message-only window before Run. With no main window, Run still
// dispatches both and then returns ExitInstance's 7.
TEST(Frame, ClosingLoopDispatchesMessagesQueuedBeforeIt) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FrameTestWindow";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    g_dispatched = 0;
    ::PostMessageW(window, WM_APP, 0, 0);
    ::PostMessageW(window, WM_APP, 0, 0);
    RecordingApp app;
    EXPECT_EQ(app.Run(), 7);
    EXPECT_EQ(g_dispatched, 2);
    ::DestroyWindow(window);
}
