// Deleting the old build's logon task from the Task Scheduler's root folder.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "../../renovex/logon_task.h"
#include "legacy/legacy_fixture.h"

namespace {

const wchar_t kRoot[] = L"\\";
const wchar_t kSubfolder[] = L"\\ORVA Tests";
const wchar_t kTask[] = L"ORVA Pathmend";
const wchar_t kOtherTask[] = L"ORVA Tests Other";

// Holds the next thread that this process starts (other than an allowed one)
// before it runs its routine, through a TLS callback of the test program: the
// loader calls it for every new thread.
struct ThreadGate {
    volatile LONG armed = 0;
    DWORD allowed = 0;
    HANDLE held = nullptr;
    HANDLE release = nullptr;
};
ThreadGate g_gate;

void NTAPI HoldNewThread(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH || ::GetCurrentThreadId() == g_gate.allowed) return;
    if (::InterlockedExchange(&g_gate.armed, 0) == 0) return;
    ::SetEvent(g_gate.held);
    ::WaitForSingleObject(g_gate.release, 30000);
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK g_holdNewThreadCallback = HoldNewThread;

class LogonTask : public ::testing::Test {
protected:
    void SetUp() override {
        legacy::DeleteTask(kRoot, kTask);
        ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kOtherTask));
        ASSERT_TRUE(legacy::RegisterLogonTask(kSubfolder, kTask));
    }
    void TearDown() override {
        // The neighbours are never touched.
        EXPECT_TRUE(legacy::TaskExists(kRoot, kOtherTask));
        EXPECT_TRUE(legacy::TaskExists(kSubfolder, kTask));
        legacy::DeleteTask(kRoot, kOtherTask);
        legacy::DeleteTask(kSubfolder, kTask);
    }
};

TEST_F(LogonTask, DeletesTheRootTask) {
    ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kTask));
    EXPECT_EQ(DisableLogonStartup(kTask), 0);
    EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
}

TEST_F(LogonTask, NoSuchTaskInTheRootIsStillZero) {
    EXPECT_EQ(DisableLogonStartup(kTask), 0);
}

TEST_F(LogonTask, NullNameIsRefused) {
    ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kTask));
    EXPECT_EQ(DisableLogonStartup(nullptr), -1);
    EXPECT_TRUE(legacy::TaskExists(kRoot, kTask));
    legacy::DeleteTask(kRoot, kTask);
}

// The process's COM security set before the call is as good as set by the
// worker. (Wine answers a second CoInitializeSecurity with S_OK where Windows
// gives RPC_E_TOO_LATE, so under Wine the worker's own call succeeds too.)
TEST_F(LogonTask, ComSecurityAlreadySet) {
    ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kTask));
    std::thread([] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const HRESULT hr = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr,
                                                  RPC_C_AUTHN_LEVEL_CONNECT,
                                                  RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE,
                                                  nullptr);
        EXPECT_TRUE(SUCCEEDED(hr) || hr == RPC_E_TOO_LATE) << std::hex << hr;
        ::CoUninitialize();
    }).join();
    EXPECT_EQ(DisableLogonStartup(kTask), 0);
    EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
}

// A second request while the worker of a first one runs is refused; the first
// one goes on and deletes its task.
TEST_F(LogonTask, BusyModuleRefusesASecondRequest) {
    ASSERT_TRUE(legacy::RegisterLogonTask(kRoot, kTask));
    orva::UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    orva::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_gate.held = held.Get();
    g_gate.release = release.Get();

    LONG first = 1;
    DWORD firstThreadId = 0;
    orva::UniqueHandle requester(::CreateThread(
        nullptr, 0,
        [](LPVOID result) WINAPI -> DWORD {
            *static_cast<LONG*>(result) = DisableLogonStartup(kTask);
            return 0;
        },
        &first, CREATE_SUSPENDED, &firstThreadId));
    ASSERT_TRUE(requester);
    g_gate.allowed = firstThreadId;
    g_gate.armed = 1;
    ::ResumeThread(requester.Get());

    // While the worker is held it holds the loader's lock, so nothing here may
    // start a thread until it is released.
    ASSERT_EQ(::WaitForSingleObject(held.Get(), 10000), WAIT_OBJECT_0);
    ::Sleep(300);  // the first request has stored its worker's handle
    EXPECT_EQ(DisableLogonStartup(kTask), -1);

    ::SetEvent(release.Get());
    ASSERT_EQ(::WaitForSingleObject(requester.Get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(legacy::TaskExists(kRoot, kTask));
}

