// Test harness pieces shared by the test programs that run under Wine: trace
// capture from the debugger output, process start with exact exit codes,
// message-box answering, and registry and file fixtures.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../common/handles.h"

namespace harness {

// ---- paths ---------------------------------------------------------------

// The folder holding the test program (and beside it the programs under test).
std::wstring BinDir();
std::wstring BinPath(const wchar_t* exeName);
// A fresh, empty folder for one test below C:\t\work.
std::wstring FreshWorkDir(const std::wstring& name);

// ---- trace capture -------------------------------------------------------

// Collects every OutputDebugString message of the session (DBWIN protocol).
// There can be one monitor per session: the test program starts it once.
class DbwinMonitor {
public:
    static DbwinMonitor& Instance();
    bool Start();
    void Stop();
    // Messages of one process, in order, as sent (line ends kept).
    std::vector<std::string> Messages(DWORD pid) const;
    void Clear();

private:
    void Loop();
    orva::UniqueHandle bufferReady_, dataReady_, mapping_;
    void* view_ = nullptr;
    std::thread thread_;
    volatile bool stop_ = false;
    mutable std::mutex lock_;
    std::map<DWORD, std::vector<std::string>> messages_;
};

// Messages with Renovex's prefix removed, in order; other processes' are dropped.
std::vector<std::string> StripPrefix(const std::vector<std::string>& messages);
std::string Join(const std::vector<std::string>& lines);
// Trace lines that this test program wrote itself (the prefix removed), once the
// monitor has received all of them; then the monitor is cleared for this process.
std::vector<std::string> OwnTraces();

// ---- processes -----------------------------------------------------------

struct Started {
    orva::UniqueHandle process;
    orva::UniqueHandle thread;
    DWORD pid = 0;
};

// Starts a command line; env is a list of NAME=value pairs added to (or replacing
// those of) this process's environment. Returns an invalid handle on failure.
Started Start(const std::wstring& commandLine, const std::wstring& folder = L"",
              const std::vector<std::wstring>& env = {}, HANDLE stdOut = nullptr,
              DWORD flags = 0);
// Waits and gives the exact exit code, or STILL_ACTIVE after the time-out.
DWORD WaitExit(HANDLE process, DWORD milliseconds);
// Runs to the end and captures standard output (bytes, as written).
DWORD RunCapture(const std::wstring& commandLine, std::string* out, DWORD milliseconds = 60000);

// How the stand-in launcher behaves after starting its child.
enum class LauncherMode {
    Gone,      // has ended before the child runs its first instruction
    ExitNow,   // ends right after starting the child
    Seconds,   // ends after `seconds`
    Never,     // runs until ended
};

struct RunOptions {
    std::wstring exe = L"Renovex_fast.exe";  // a program beside the test program
    LauncherMode launcher = LauncherMode::Gone;
    int seconds = 0;
    std::vector<std::wstring> env;  // e.g. L"TEMP=Q:\\nowhere"
    DWORD timeoutMs = 120000;
    // Gone only: runs after the launcher has ended and its handle is closed, before
    // the child is resumed (e.g. to hand the launcher's id to another process);
    // launcherExitCode then stays STILL_ACTIVE.
    std::function<void(DWORD launcherPid)> whileSuspended;
};

struct RunResult {
    DWORD exitCode = STILL_ACTIVE;
    DWORD pid = 0;
    DWORD launcherExitCode = STILL_ACTIVE;  // read after the child has ended
    std::vector<std::string> traces;        // prefix removed
    bool timedOut = false;
};

// Starts `exe` through the stand-in launcher, waits for it and collects its trace.
RunResult RunThroughLauncher(const RunOptions& options);

// The same, started in the background; Finish waits for the end.
class BackgroundRun {
public:
    explicit BackgroundRun(const RunOptions& options);
    DWORD pid() const { return pid_; }
    HANDLE process() const { return child_.Get(); }
    HANDLE launcher() const { return launcher_.Get(); }
    RunResult Finish(DWORD timeoutMs = 120000);
    void Kill();

private:
    orva::UniqueHandle launcher_, child_;
    DWORD pid_ = 0;
};

// ---- message boxes -------------------------------------------------------

struct BoxSeen {
    std::wstring text;
    std::wstring caption;
};

// Answers message boxes with a given caption from a thread of its own, one
// answer per box, in order; after the last answer it keeps using the last one.
// `before` runs before the n-th answer (0-based), e.g. to free a held folder.
class BoxAnswerer {
public:
    BoxAnswerer(std::wstring caption, std::vector<int> answers,
                std::function<void(int)> before = nullptr);
    ~BoxAnswerer();
    std::vector<BoxSeen> Seen() const;
    int Count() const;

private:
    void Loop();
    std::wstring caption_;
    std::vector<int> answers_;
    std::function<void(int)> before_;
    std::thread thread_;
    volatile bool stop_ = false;
    mutable std::mutex lock_;
    std::vector<BoxSeen> seen_;
};

// ---- pause hand-shake with the test build ------------------------------------

// While it exists, each long pause of Renovex_fast.exe signals Paused and waits for Resume.
class PauseGate {
public:
    PauseGate();
    ~PauseGate();
    bool WaitPaused(DWORD ms = 60000);
    void Resume();

private:
    orva::UniqueHandle paused_, resume_;
};

// ---- registry (HKEY_LOCAL_MACHINE, 32-bit view unless told) ------------------

constexpr REGSAM kView32 = KEY_WOW64_32KEY;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;

void DeleteTree(const std::wstring& path, REGSAM view = kView32);
void CreateKey(const std::wstring& path, REGSAM view = kView32);
void DeleteValue(const std::wstring& path, const std::wstring& name, REGSAM view = kView32);
bool KeyExists(const std::wstring& path, REGSAM view = kView32);
void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& value,
               DWORD type = REG_SZ, REGSAM view = kView32);
void SetDword(const std::wstring& path, const std::wstring& name, DWORD value,
              REGSAM view = kView32);
void SetRaw(const std::wstring& path, const std::wstring& name, DWORD type,
            const std::vector<BYTE>& data, REGSAM view = kView32);
struct RegValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    std::wstring Text() const;   // data as UTF-16 up to the first NUL
    DWORD Number() const;        // first 4 bytes, low-order first
};
RegValue GetValue(const std::wstring& path, const std::wstring& name, REGSAM view = kView32);
std::vector<std::wstring> ValueNames(const std::wstring& path, REGSAM view = kView32);
std::vector<std::wstring> SubkeyNames(const std::wstring& path, REGSAM view = kView32);
// The whole tree below a key as text (subkeys, values, types and data, in name
// order), to compare before and after a run; "<missing>" when the key is absent.
std::string TreeText(const std::wstring& path, REGSAM view = kView32);

// While it exists, the key lets everyone only read it (or do nothing at all with
// it); its own access list comes back afterwards, through the handle opened
// beforehand.
class RestrictedKey {
public:
    enum Access { ReadOnly, NoAccess };
    explicit RestrictedKey(const std::wstring& path, Access access = ReadOnly,
                           REGSAM view = kView32);
    ~RestrictedKey();
    RestrictedKey(const RestrictedKey&) = delete;
    RestrictedKey& operator=(const RestrictedKey&) = delete;
    bool Restricted() const { return restricted_; }

private:
    orva::UniqueHKey key_;
    std::vector<BYTE> saved_;
    bool restricted_ = false;
};

// ---- files -----------------------------------------------------------------

bool Exists(const std::wstring& path);
// True once the path exists, waiting up to `ms` (a program started at the end of a
// run writes its record a moment after the run has ended).
bool ExistsWithin(const std::wstring& path, DWORD ms = 10000);
bool IsFolder(const std::wstring& path);
void MakeFolders(const std::wstring& path);
void WriteFileText(const std::wstring& path, const std::string& content);
std::string ReadFileText(const std::wstring& path);
// Removes a tree the plain way (read-only bits cleared first); links are not followed.
void RemoveTree(const std::wstring& path);

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

}  // namespace harness
