// The launcher: the process that created Renovex, waited for about ten seconds
// and ended with exit code 1043 when it is still running after that.
#include "launcher_wait.h"

#include "../common/handles.h"
#include "process_query.h"

namespace {

constexpr DWORD kNoProcess = static_cast<DWORD>(-1);
constexpr DWORD kLauncherAccess = 0x1F0FFF;  // all access as Windows XP knows it
constexpr ULONG kProcessBasicInformation = 0;
constexpr int kPolls = 100;
constexpr DWORD kPollPause = 100;
constexpr UINT kLauncherEndedCode = 1043;

// The system's PROCESS_BASIC_INFORMATION: six pointer-sized fields.
struct BasicInformation {
    LONG_PTR exitStatus;
    PVOID pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG_PTR basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
};

bool CreationTime(HANDLE process, FILETIME* created) {
    FILETIME exited = {}, kernel = {}, user = {};
    return ::GetProcessTimes(process, created, &exited, &kernel, &user) != FALSE;
}

// A process id names the launcher only while the launcher lives: once it has
// ended, the system may give the id to any process started later. The process
// that created us must have been created before us (or within the same tick of
// the clock); anything younger, or anything whose age cannot be told, is not
// ours to wait for or to end.
bool CreatedBeforeUs(HANDLE process) {
    FILETIME theirs = {}, ours = {};
    if (!CreationTime(process, &theirs) || !CreationTime(::GetCurrentProcess(), &ours)) {
        return false;
    }
    return ::CompareFileTime(&theirs, &ours) <= 0;
}

bool StillRunning(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// One first poll, then at most 100 more, each after a pause of 100 ms.
bool EndsWithinPolls(HANDLE process) {
    if (!StillRunning(process)) return true;
    for (int poll = 0; poll < kPolls; ++poll) {
        ::Sleep(kPollPause);
        if (!StillRunning(process)) return true;
    }
    return false;
}

}  // namespace

DWORD GetParentProcessId() {
    orva::UniqueHandle self(
        ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, ::GetCurrentProcessId()));
    if (!self) return kNoProcess;
    orva::UniqueModule ntdll(::LoadLibraryW(L"ntdll.dll"));
    if (!ntdll) return kNoProcess;
    const ProcessQueryFn query = FindProcessQuery(ntdll.Get());
    if (!query) return kNoProcess;
    BasicInformation information = {};
    ULONG returned = 0;
    if (query(self.Get(), kProcessBasicInformation, &information, sizeof(information),
              &returned) != 0) {
        return kNoProcess;
    }
    return static_cast<DWORD>(information.inheritedFromUniqueProcessId);
}

void WaitForLauncher() {
    orva::UniqueHandle launcher(::OpenProcess(kLauncherAccess, FALSE, GetParentProcessId()));
    if (!launcher) return;
    if (!CreatedBeforeUs(launcher.Get())) return;
    if (EndsWithinPolls(launcher.Get())) return;
    ::TerminateProcess(launcher.Get(), kLauncherEndedCode);
}
