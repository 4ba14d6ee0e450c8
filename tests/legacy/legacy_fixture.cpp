#include "legacy_fixture.h"

#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <taskschd.h>

#include <functional>
#include <thread>

namespace legacy {
namespace {

// Class and interface ids handed to CoCreateInstance in ConnectedService.
const CLSID kClsidTaskScheduler = {
    0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
const IID kIidTaskService = {
    0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};

// Definition that RegisterLogonTask registers for every name: one enabled logon trigger and one
// action running a fixed program path.
const wchar_t kTaskXml[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
    L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
    L"<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>"
    L"<Actions><Exec><Command>C:\\t\\work\\Pathmnd.exe</Command></Exec></Actions>"
    L"</Task>";

// Runs `work` on a thread of its own with COM in the multithreaded apartment, so
// that the calling thread's COM state stays as the test left it.
void InMta(const std::function<void()>& work) {
    // The lambda holds work by reference; the join below keeps it alive for the whole run.
    std::thread worker([&work] {
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        work();
        // Uninitialises only when this thread's own initialisation succeeded; work runs even when
        // it failed.
        if (SUCCEEDED(hr)) ::CoUninitialize();
    });
    worker.join();
}

// Creates the scheduler object through the ids above and connects it; empty VARIANTs mean the
// local machine and the current user. Returns false when either step fails.
bool ConnectedService(orva::ComPtr<ITaskService>& service) {
    if (FAILED(::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  kIidTaskService, service.PutVoid()))) {
        return false;
    }
    VARIANT empty;
    ::VariantInit(&empty);
    return SUCCEEDED(service->Connect(empty, empty, empty, empty));
}

// The scheduler folder, made below the root when it is missing.
bool OpenFolder(ITaskService* service, const std::wstring& path, bool create,
                orva::ComPtr<ITaskFolder>& folder) {
    orva::UniqueBstr bpath(path.c_str());
    // An existing folder wins; the null check guards against a success that yields no object.
    if (SUCCEEDED(service->GetFolder(bpath.Get(), folder.Put())) && folder) return true;
    if (!create) return false;
    orva::ComPtr<ITaskFolder> root;
    orva::UniqueBstr rootPath(L"\\");
    if (FAILED(service->GetFolder(rootPath.Get(), root.Put()))) return false;
    VARIANT empty;
    ::VariantInit(&empty);
    // CreateFolder on the root receives the whole path as given; the empty VARIANT leaves the
    // folder's security at its default.
    return SUCCEEDED(root->CreateFolder(bpath.Get(), empty, folder.Put())) && folder;
}

// Text form of a SID, or empty when sid is null or the conversion fails; the string from
// ConvertSidToStringSidW is copied and then released with LocalFree.
std::wstring SidText(PSID sid) {
    if (!sid) return L"";
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return L"";
    const std::wstring out(text);
    ::LocalFree(text);
    return out;
}

// Uses the two-call pattern: the first call only reports the size needed. The vector gets at least
// one byte so that data() is usable, and a failed second call yields an empty vector, which
// callers treat as failure.
std::vector<BYTE> FileSecurity(const std::wstring& path, SECURITY_INFORMATION what) {
    DWORD needed = 0;
    ::GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed);
    std::vector<BYTE> sd(needed ? needed : 1);
    if (!::GetFileSecurityW(path.c_str(), what, sd.data(), needed, &needed)) sd.clear();
    return sd;
}

}  // namespace

// The TRUE argument asks the shell to create the folder when it is missing.
std::wstring CommonPrograms() {
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_PROGRAMS, TRUE);
    return path;
}
std::wstring UtilityFolder() { return CommonPrograms() + L"\\ORVA Utility"; }
// Shortcut folder nested in the utility folder, both below CommonPrograms.
std::wstring ShortcutFolder() { return UtilityFolder() + L"\\ORVA Pathmend"; }

// Saves a shell link at path pointing to target. Returns true only when Save succeeds; any earlier
// failed step leaves it false.
bool MakeShortcut(const std::wstring& path, const std::wstring& target) {
    bool saved = false;
    InMta([&] {
        orva::ComPtr<IShellLinkW> link;
        if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, link.PutVoid()))) {
            return;
        }
        orva::ComPtr<IPersistFile> file;
        if (FAILED(link->SetPath(target.c_str()))) return;
        if (FAILED(link->QueryInterface(IID_IPersistFile, file.PutVoid()))) return;
        saved = SUCCEEDED(file->Save(path.c_str(), TRUE));
    });
    return saved;
}

// Copies stub.exe into folder under the given name, overwriting an earlier copy, and starts it
// there with the arguments sleep never. The quotes keep a path with spaces as one argument.
harness::Started StartSleeper(const std::wstring& folder, const std::wstring& name) {
    harness::MakeFolders(folder);
    const std::wstring exe = folder + L"\\" + name;
    ::CopyFileW(harness::BinPath(L"stub.exe").c_str(), exe.c_str(), FALSE);
    return harness::Start(L"\"" + exe + L"\" sleep never", folder);
}

// A zero wait times out only while the process is unsignalled; a failed wait counts as not
// running.
bool IsRunning(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
// True only when the process ends within ms; a time-out or a failed wait gives false.
bool EndsWithin(HANDLE process, DWORD ms) {
    return ::WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
}

bool RegisterLogonTask(const std::wstring& folder, const std::wstring& name) {
    bool registered = false;
    InMta([&] {
        orva::ComPtr<ITaskService> service;
        orva::ComPtr<ITaskFolder> target;
        // Passing true creates the scheduler folder when it is missing.
        if (!ConnectedService(service) || !OpenFolder(service.Get(), folder, true, target)) return;
        orva::UniqueBstr bname(name.c_str());
        orva::UniqueBstr xml(kTaskXml);
        VARIANT empty;
        ::VariantInit(&empty);
        orva::ComPtr<IRegisteredTask> task;
        // CREATE_OR_UPDATE replaces a task already registered under the name; the other empty
        // VARIANTs leave user, password and security descriptor unset.
        registered = SUCCEEDED(target->RegisterTask(bname.Get(), xml.Get(), TASK_CREATE_OR_UPDATE,
                                                    empty, empty, TASK_LOGON_INTERACTIVE_TOKEN,
                                                    empty, task.Put()));
    });
    return registered;
}

bool TaskExists(const std::wstring& folder, const std::wstring& name) {
    bool exists = false;
    InMta([&] {
        orva::ComPtr<ITaskService> service;
        orva::ComPtr<ITaskFolder> target;
        // A missing folder is reported as no task and is never created here.
        if (!ConnectedService(service) || !OpenFolder(service.Get(), folder, false, target)) return;
        orva::UniqueBstr bname(name.c_str());
        orva::ComPtr<IRegisteredTask> task;
        exists = SUCCEEDED(target->GetTask(bname.Get(), task.Put())) && task;
    });
    return exists;
}

void DeleteTask(const std::wstring& folder, const std::wstring& name) {
    InMta([&] {
        orva::ComPtr<ITaskService> service;
        orva::ComPtr<ITaskFolder> target;
        if (!ConnectedService(service) || !OpenFolder(service.Get(), folder, false, target)) return;
        orva::UniqueBstr bname(name.c_str());
        // The result is ignored, so a missing task or folder passes silently.
        target->DeleteTask(bname.Get(), 0);
    });
}

// Forwards to the harness, which also clears this process's collected messages.
std::vector<std::string> OwnTraces() { return harness::OwnTraces(); }

// Owner SID of the file as text, or empty when its security cannot be read.
std::wstring OwnerSid(const std::wstring& path) {
    std::vector<BYTE> sd = FileSecurity(path, OWNER_SECURITY_INFORMATION);
    if (sd.empty()) return L"";
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted);
    return SidText(owner);
}

std::vector<std::wstring> DaclSids(const std::wstring& path) {
    std::vector<std::wstring> sids;
    std::vector<BYTE> sd = FileSecurity(path, DACL_SECURITY_INFORMATION);
    if (sd.empty()) return sids;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // An absent DACL or a null one gives an empty list, the same as a failed read.
    if (!::GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted) || !dacl) return sids;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        // Only access-allowed entries are listed, so a SID absent here may still be named in a
        // deny entry.
        if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        sids.push_back(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
    }
    return sids;
}

std::wstring TokenUserSid() {
    orva::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return L"";
    // TOKEN_USER is read into a fixed buffer aligned for its pointer field; data larger than 1024
    // bytes makes the call fail and yields an empty string.
    alignas(8) BYTE buffer[1024] = {};
    DWORD length = 0;
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &length)) return L"";
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

std::vector<std::wstring> EnabledPrivileges() {
    std::vector<std::wstring> names;
    orva::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return names;
    DWORD needed = 0;
    ::GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &needed);
    // The eight spare bytes keep the buffer non-empty even when the size query reports 0.
    std::vector<BYTE> buffer(needed + 8);
    if (!::GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), needed, &needed)) {
        return names;
    }
    const auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        // Privileges that are present but disabled are left out.
        if (!(privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED)) continue;
        wchar_t name[128] = {};
        DWORD chars = 128;
        LUID luid = privileges->Privileges[i].Luid;
        // A name longer than 127 characters or an unknown LUID makes the lookup fail, and that
        // privilege is skipped.
        if (::LookupPrivilegeNameW(nullptr, &luid, name, &chars)) names.push_back(name);
    }
    return names;
}

}  // namespace legacy
