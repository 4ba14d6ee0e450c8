// A message-only window on the test's thread that counts what is dispatched to
// it, to see whether a wait serves this thread's queue.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

namespace removal {

class CountingWindow {
public:
    static constexpr UINT kPing = WM_APP + 7;

    CountingWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &CountingWindow::Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"RemovalTestCounter";
        ::RegisterClassW(&wc);
        hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
        Dispatched() = 0;
    }
    ~CountingWindow() {
        StopPinging();
        MSG m;
        while (::PeekMessageW(&m, hwnd_, 0, 0, PM_REMOVE)) {
        }
        ::DestroyWindow(hwnd_);
    }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    int count() const { return Dispatched(); }
    void Post() { ::PostMessageW(hwnd_, kPing, 0, 0); }
    // Whether a ping is still waiting in the queue, undispatched.
    bool PingQueued() const {
        MSG m;
        return ::PeekMessageW(&m, hwnd_, kPing, kPing, PM_NOREMOVE) != FALSE;
    }
    // Posts a ping every 50 ms from another thread until stopped.
    void StartPinging() {
        stop_ = false;
        pinger_ = std::thread([this] {
            while (!stop_) {
                Post();
                ::Sleep(50);
            }
        });
    }
    void StopPinging() {
        stop_ = true;
        if (pinger_.joinable()) pinger_.join();
    }

private:
    static std::atomic<int>& Dispatched() {
        static std::atomic<int> dispatched{0};
        return dispatched;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == kPing) {
            ++Dispatched();
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, w, l);
    }

    HWND hwnd_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread pinger_;
};

}  // namespace removal
