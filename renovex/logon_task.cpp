// LogonStart: the old build's logon task, deleted through the Task Scheduler 2.0
// interface on a worker thread in the multithreaded apartment, whatever COM state
// the calling thread has.
#include "logon_task.h"

#include <objbase.h>
#include <taskschd.h>

#include "../common/handles.h"

namespace {

// Not in mingw's import libraries.
const CLSID kClsidTaskScheduler = {
    0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
const IID kIidTaskService = {
    0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};

const LONG kRefused = -1;

// The module state: the worker's handle while a request runs, and its task name
// (the worker is started without a parameter).
orva::UniqueHandle g_worker;
const wchar_t* g_taskName = nullptr;

// A VARIANT that is VT_EMPTY and cleared on scope exit.
class EmptyVariant {
public:
    EmptyVariant() { ::VariantInit(&value_); }
    ~EmptyVariant() { ::VariantClear(&value_); }
    EmptyVariant(const EmptyVariant&) = delete;
    EmptyVariant& operator=(const EmptyVariant&) = delete;
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

HRESULT SetComSecurity() {
    const HRESULT hr = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr,
                                              RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE,
                                              nullptr);
    // The process's COM security can be set once; already set is as good as set here.
    return hr == RPC_E_TOO_LATE ? S_OK : hr;
}

HRESULT ConnectLocal(ITaskService* service) {
    EmptyVariant server, user, domain, password;
    return service->Connect(server.Get(), user.Get(), domain.Get(), password.Get());
}

// Steps 3 to 7 of the worker, once COM is up on the thread.
HRESULT DeleteRootTask(const wchar_t* taskName) {
    orva::ComPtr<ITaskService> service;
    HRESULT hr = ::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                    kIidTaskService, service.PutVoid());
    if (FAILED(hr)) {
        LogonStartLog(L"<LogonStart> DisableLogonStartup - Failed to CoCreate an instance of the "
                      L"TaskService class: %x",
                      hr);
        return hr;
    }
    hr = ConnectLocal(service.Get());
    if (FAILED(hr)) {
        LogonStartLog(L"<LogonStart> DisableLogonStartup - ITaskService::Connect failed: %x", hr);
        return hr;
    }
    orva::ComPtr<ITaskFolder> root;
    const orva::UniqueBstr rootPath(L"\\");
    hr = service->GetFolder(rootPath.Get(), root.Put());
    if (!root) {
        LogonStartLog(L"<LogonStart> DisableLogonStartup - Cannot get Root Folder pointer: %x", hr);
        return FAILED(hr) ? hr : E_POINTER;
    }
    // Whether the task existed or went is not looked at.
    const orva::UniqueBstr name(taskName);
    root->DeleteTask(name.Get(), 0);
    return S_OK;
}

}  // namespace

void LogonStartLog(const wchar_t*, ...) {}

DWORD WINAPI DisableLogonStartupThread(LPVOID) {
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
        LogonStartLog(L"<LogonStart> DisableLogonStartup - CoInitializeEx failed: %x", init);
        return static_cast<DWORD>(init);
    }
    const orva::ComApartment apartment(SUCCEEDED(init));
    // S_FALSE: COM was already up on this thread, and so was its security.
    if (init != S_FALSE) {
        const HRESULT hr = SetComSecurity();
        if (FAILED(hr)) {
            LogonStartLog(L"<LogonStart> DisableLogonStartup - CoInitializeSecurity failed: %x", hr);
            return static_cast<DWORD>(hr);
        }
    }
    return static_cast<DWORD>(DeleteRootTask(g_taskName));
}

LONG DisableLogonStartup(const wchar_t* taskName) {
    if (!taskName) {
        LogonStartLog(L"<LogonStart> DisableLogonStartup - Parameter is invalided");
        return kRefused;
    }
    if (LOBYTE(LOWORD(::GetVersion())) < 6) {
        LogonStartLog(L"<LogonStart> DisableLogonStartup - The function is unsupported for this OS");
        return kRefused;
    }
    if (g_worker) {
        LogonStartLog(
            L"<LogonStart> DisableLogonStartup - The module is busy in handling other request");
        return kRefused;
    }
    g_taskName = taskName;
    DWORD threadId = 0;
    g_worker.Reset(::CreateThread(nullptr, 0, DisableLogonStartupThread, nullptr, 0, &threadId));
    DWORD exitCode = 0;
    if (g_worker) {
        ::WaitForSingleObject(g_worker.Get(), INFINITE);
        ::GetExitCodeThread(g_worker.Get(), &exitCode);
    }
    g_worker.Reset();
    g_taskName = nullptr;
    return static_cast<LONG>(exitCode);
}
