/*
 * Test harness shared by the suites. It collects debug-output traces through the DBWIN buffer,
 * keyed by sender process id. It starts processes directly or through a stub launcher, which hands
 * back the child's handles and id. It also answers message boxes from a background thread, signals
 * named pause and resume events, and reads and writes HKLM keys in a chosen registry view,
 * including plain-text snapshots of whole trees and keys temporarily locked down. The file helpers
 * create, read and remove folders without following reparse points.
 */
#include "harness.h"

#include <sddl.h>
#include <shlwapi.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>

namespace harness {

// ---- strings and paths ------------------------------------------------------

std::string Narrow(const std::wstring& text) {
    // Zero characters would make the size query return 0 and look like a failure, so empty text
    // returns early. Otherwise the first call only measures and the second converts into the sized
    // buffer.
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                          nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                        nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Folder of the running executable: the module path up to its last backslash. A path longer than
// MAX_PATH comes back truncated.
std::wstring BinDir() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    return dir.substr(0, dir.rfind(L'\\'));
}

std::wstring BinPath(const wchar_t* exeName) { return BinDir() + L"\\" + exeName; }

// Deletes any earlier contents first, so every caller starts from an empty folder under C:\t\work.
std::wstring FreshWorkDir(const std::wstring& name) {
    const std::wstring dir = L"C:\\t\\work\\" + name;
    RemoveTree(dir);
    MakeFolders(dir);
    return dir;
}

// ---- trace capture ----------------------------------------------------------

DbwinMonitor& DbwinMonitor::Instance() {
    static DbwinMonitor monitor;
    return monitor;
}

// Creates the named objects of the debug-output protocol. A writer waits for DBWIN_BUFFER_READY,
// puts its process id and text into the 4096-byte DBWIN_BUFFER, then sets DBWIN_DATA_READY. Both
// events auto-reset. A second call while the thread runs returns true without touching anything.
bool DbwinMonitor::Start() {
    if (thread_.joinable()) return true;
    bufferReady_.Reset(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    dataReady_.Reset(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    mapping_.Reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        L"DBWIN_BUFFER"));
    if (!bufferReady_ || !dataReady_ || !mapping_) return false;
    view_ = ::MapViewOfFile(mapping_.Get(), FILE_MAP_READ, 0, 0, 4096);
    if (!view_) return false;
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void DbwinMonitor::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (view_) ::UnmapViewOfFile(view_);
    view_ = nullptr;
}

// Sets buffer-ready before the first wait, or no writer would ever write. The 50 ms timeout lets
// the loop see stop_.
void DbwinMonitor::Loop() {
    ::SetEvent(bufferReady_.Get());
    while (!stop_) {
        if (::WaitForSingleObject(dataReady_.Get(), 50) != WAIT_OBJECT_0) continue;
        const auto* bytes = static_cast<const char*>(view_);
        DWORD pid = 0;
        // The first four bytes are the writer's process id. The text after them is read up to 4092
        // bytes, even if it has no terminator.
        memcpy(&pid, bytes, sizeof(pid));
        const char* text = bytes + sizeof(DWORD);
        const size_t length = strnlen(text, 4096 - sizeof(DWORD));
        // The text arrives in the ANSI code page.
        const int n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
        std::wstring wide(n, L'\0');
        if (n) ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], n);
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Text goes from the ANSI code page to UTF-16 and is stored as UTF-8. Buffer-ready is
            // set only after the copy, so the next writer cannot overwrite the buffer while it is
            // being read.
            messages_[pid].push_back(Narrow(wide));
        }
        ::SetEvent(bufferReady_.Get());
    }
}

// Returns a copy taken under the lock; an unknown pid gives an empty list.
std::vector<std::string> DbwinMonitor::Messages(DWORD pid) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = messages_.find(pid);
    return it == messages_.end() ? std::vector<std::string>{} : it->second;
}

void DbwinMonitor::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

// Keeps only Renovex messages, without their prefix: "<orpm><Renovex> Package check: x" becomes
// "Package check: x". Every other message is dropped.
std::vector<std::string> StripPrefix(const std::vector<std::string>& messages) {
    const std::string prefix = "<orpm><Renovex> ";
    std::vector<std::string> out;
    for (const auto& m : messages) {
        if (m.compare(0, prefix.size(), prefix) == 0) out.push_back(m.substr(prefix.size()));
    }
    return out;
}

// Every line gets a trailing bar: {"a","b"} gives "a|b|".
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "|";
    return out;
}

// Writes a marker and polls, up to 200 times 10 ms, until the marker is this process's last
// message, so everything written before it has arrived. Clear then drops every process's messages.
// The marker has no Renovex prefix, so StripPrefix removes it. Calling this once first discards
// old traces.
std::vector<std::string> OwnTraces() {
    const char kMarker[] = "<harness-end-of-own-traces>";
    ::OutputDebugStringA(kMarker);
    const DWORD pid = ::GetCurrentProcessId();
    std::vector<std::string> messages;
    for (int i = 0; i < 200; ++i) {
        messages = DbwinMonitor::Instance().Messages(pid);
        if (!messages.empty() && messages.back() == kMarker) break;
        ::Sleep(10);
    }
    DbwinMonitor::Instance().Clear();
    return StripPrefix(messages);
}

// ---- processes --------------------------------------------------------------

namespace {

// Builds a sorted environment block: the current variables, with each override replacing the
// variable of the same name, ignoring case.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& overrides) {
    std::map<std::wstring, std::wstring> vars;  // upper-case name -> NAME=value
    auto upperName = [](const std::wstring& entry) {
        // The search for '=' starts at index 1, because entries such as "=C:=C:\..." begin with
        // '='.
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        for (auto& c : name) c = static_cast<wchar_t>(towupper(c));
        return name;
    };
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) vars[upperName(p)] = p;
    ::FreeEnvironmentStringsW(block);
    for (const auto& entry : overrides) vars[upperName(entry)] = entry;
    std::vector<wchar_t> out;
    for (const auto& kv : vars) {
        out.insert(out.end(), kv.second.begin(), kv.second.end());
        out.push_back(L'\0');
    }
    // A second null ends the block after the last entry's own null.
    out.push_back(L'\0');
    return out;
}

}  // namespace

// Standard output and standard error share stdOut. Handles are inherited only when stdOut is
// given. An empty env leaves the child with this process's environment. On failure the returned
// Started holds no process.
Started Start(const std::wstring& commandLine, const std::wstring& folder,
              const std::vector<std::wstring>& env, HANDLE stdOut, DWORD flags) {
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (stdOut) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = stdOut;
        si.hStdError = stdOut;
        si.hStdInput = nullptr;
    }
    PROCESS_INFORMATION pi = {};
    // Copied, because CreateProcessW may write into the command-line buffer.
    std::wstring line = commandLine;
    std::vector<wchar_t> block;
    if (!env.empty()) block = EnvironmentWith(env);
    Started started;
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, stdOut ? TRUE : FALSE,
                          flags | CREATE_UNICODE_ENVIRONMENT, block.empty() ? nullptr : block.data(),
                          folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        return started;
    }
    started.process.Reset(pi.hProcess);
    started.thread.Reset(pi.hThread);
    started.pid = pi.dwProcessId;
    return started;
}

// Returns STILL_ACTIVE when the wait times out or fails, so a real exit code of STILL_ACTIVE
// cannot be told apart from it.
DWORD WaitExit(HANDLE process, DWORD milliseconds) {
    if (::WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process, &code);
    return code;
}

DWORD RunCapture(const std::wstring& commandLine, std::string* out, DWORD milliseconds) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    orva::UniqueHandle readEnd, writeEnd;
    // The read end is made non-inheritable, so only the child holds the write end once this
    // process's copy is reset. ReadFile then ends when the child exits; if this process kept the
    // write end, the reader would block forever.
    if (!::CreatePipe(readEnd.Put(), writeEnd.Put(), &sa, 0)) return STILL_ACTIVE;
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    Started p = Start(commandLine, L"", {}, writeEnd.Get());
    writeEnd.Reset();
    if (!p.process) return STILL_ACTIVE;
    std::string text;
    // Drains the pipe while waiting, so a child filling the pipe buffer is not left blocked.
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            text.append(buffer, got);
        }
    });
    const DWORD code = WaitExit(p.process.Get(), milliseconds);
    // On timeout the child is ended with code 1, but STILL_ACTIVE is what the caller sees.
    if (code == STILL_ACTIVE) ::TerminateProcess(p.process.Get(), 1);
    reader.join();
    if (out) *out = text;
    return code;
}

namespace {

// Any value not listed falls back to "exit".
const wchar_t* ModeWord(LauncherMode mode) {
    switch (mode) {
        case LauncherMode::Gone: return L"gone";
        case LauncherMode::ExitNow: return L"exit";
        case LauncherMode::Seconds: return L"seconds";
        case LauncherMode::Never: return L"never";
    }
    return L"exit";
}

// The launcher prints the child's process and thread handles, duplicated into
// this process, and the child's id: "<process> <thread> <pid>\n".
bool StartViaLauncher(const RunOptions& options, orva::UniqueHandle* launcher,
                      orva::UniqueHandle* child, DWORD* pid) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    orva::UniqueHandle readEnd, writeEnd;
    if (!::CreatePipe(readEnd.Put(), writeEnd.Put(), &sa, 0)) return false;
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    wchar_t line[1024];
    // For example: "...\stub.exe" launch 1234 seconds 5 "...\Renovex_fast.exe". The first number
    // is this process's id.
    swprintf(line, 1024, L"\"%ls\" launch %lu %ls %d \"%ls\"", BinPath(L"stub.exe").c_str(),
             ::GetCurrentProcessId(), ModeWord(options.launcher), options.seconds,
             BinPath(options.exe.c_str()).c_str());
    Started started = Start(line, L"C:\\", options.env, writeEnd.Get());
    writeEnd.Reset();
    if (!started.process) return false;
    std::string text;
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(readEnd.Get(), &c, 1, &got, nullptr) && got == 1 && c != '\n') text += c;
    unsigned long long processValue = 0, threadValue = 0;
    unsigned long childPid = 0;
    if (sscanf(text.c_str(), "%llu %llu %lu", &processValue, &threadValue, &childPid) != 3) {
        return false;
    }
    // The printed numbers are handle values already valid in this process.
    child->Reset(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(processValue)));
    orva::UniqueHandle thread(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(threadValue)));
    *pid = childPid;
    // Only in Gone mode does the child stay suspended until this code resumes it, once the
    // launcher has exited. whileSuspended runs in that gap with the launcher's id, after this
    // process's launcher handles are closed.
    if (options.launcher == LauncherMode::Gone) {
        WaitExit(started.process.Get(), 30000);  // gone before the child runs at all
        if (options.whileSuspended) {
            // No handle may keep the ended launcher's id from being given out again.
            const DWORD launcherPid = ::GetProcessId(started.process.Get());
            started.process.Reset();
            started.thread.Reset();
            options.whileSuspended(launcherPid);
        }
        ::ResumeThread(thread.Get());
    }
    *launcher = std::move(started.process);
    return true;
}

}  // namespace

// A failed start leaves child_ empty; Finish then returns a result with no exit code.
BackgroundRun::BackgroundRun(const RunOptions& options) {
    StartViaLauncher(options, &launcher_, &child_, &pid_);
}

// Ends the child with code 99 and waits up to 10 s for it to go.
void BackgroundRun::Kill() {
    if (child_) ::TerminateProcess(child_.Get(), 99);
    WaitExit(child_.Get(), 10000);
}

// A child still running after timeoutMs is marked timedOut and ended with code 98. The traces
// returned are the child's messages, stripped of the Renovex prefix.
RunResult BackgroundRun::Finish(DWORD timeoutMs) {
    RunResult result;
    result.pid = pid_;
    if (!child_) return result;
    result.exitCode = WaitExit(child_.Get(), timeoutMs);
    if (result.exitCode == STILL_ACTIVE) {
        result.timedOut = true;
        ::TerminateProcess(child_.Get(), 98);
        WaitExit(child_.Get(), 10000);
    }
    // The launcher's exit code is read with a 100 ms wait; it stays unset when Gone mode has
    // already released that handle.
    if (launcher_) result.launcherExitCode = WaitExit(launcher_.Get(), 100);
    ::Sleep(200);  // the last message may still be on its way through the monitor
    result.traces = StripPrefix(DbwinMonitor::Instance().Messages(pid_));
    return result;
}

RunResult RunThroughLauncher(const RunOptions& options) {
    BackgroundRun run(options);
    return run.Finish(options.timeoutMs);
}

// ---- message boxes ----------------------------------------------------------

BoxAnswerer::BoxAnswerer(std::wstring caption, std::vector<int> answers,
                         std::function<void(int)> before)
    : caption_(std::move(caption)), answers_(std::move(answers)), before_(std::move(before)) {
    thread_ = std::thread([this] { Loop(); });
}

BoxAnswerer::~BoxAnswerer() {
    stop_ = true;
    thread_.join();
}

// Polls every 20 ms for a dialog-class window ("#32770") with the given caption. A box already
// answered, or one not yet visible, is skipped. last is forgotten once that box is no longer
// found, so a later box is answered even if it reuses the handle.
void BoxAnswerer::Loop() {
    HWND last = nullptr;
    while (!stop_) {
        HWND box = ::FindWindowW(L"#32770", caption_.c_str());
        if (!box || box == last || !::IsWindowVisible(box)) {
            if (box != last) last = nullptr;
            ::Sleep(20);
            continue;
        }
        wchar_t text[1024] = {};
        ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
        int index = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            index = static_cast<int>(seen_.size());
            seen_.push_back({text, caption_});
        }
        if (before_) before_(index);
        // The nth box gets the nth answer, and the last answer repeats: with {IDYES, IDNO}, the
        // third box gets IDNO. With no answers, every box gets IDCANCEL.
        const int answer = answers_.empty()
                               ? IDCANCEL
                               : answers_[std::min<size_t>(index, answers_.size() - 1)];
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
        last = box;
        // Wait until this box is gone before looking for the next one.
        for (int i = 0; i < 500 && ::IsWindow(box) && !stop_; ++i) ::Sleep(10);
    }
}

std::vector<BoxSeen> BoxAnswerer::Seen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
}

int BoxAnswerer::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(seen_.size());
}

// ---- pause hand-shake ---------------------------------------------------------

PauseGate::PauseGate()
    : paused_(::CreateEventW(nullptr, FALSE, FALSE, L"RenovexTestPaused")),
      resume_(::CreateEventW(nullptr, FALSE, FALSE, L"RenovexTestResume")) {}

// Resumes on destruction, so a process waiting at the gate is not left waiting after the test.
PauseGate::~PauseGate() { Resume(); }

// True only if the paused event is set within ms. The event auto-resets, so each pause is seen
// once.
bool PauseGate::WaitPaused(DWORD ms) {
    return ::WaitForSingleObject(paused_.Get(), ms) == WAIT_OBJECT_0;
}

void PauseGate::Resume() { ::SetEvent(resume_.Get()); }

// ---- registry ---------------------------------------------------------------

namespace {

// Creates any missing key with full access in the given view; on failure the returned key is
// empty.
orva::UniqueHKey CreateOrOpenKey(const std::wstring& path, REGSAM view) {
    orva::UniqueHKey key;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                      nullptr, key.Put(), nullptr);
    return key;
}

orva::UniqueHKey OpenKey(const std::wstring& path, REGSAM view) {
    orva::UniqueHKey key;
    ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.Put());
    return key;
}

}  // namespace

// Splits off the last name and deletes it, with all its subkeys, from its parent. A path with no
// backslash, or a missing parent, does nothing.
void DeleteTree(const std::wstring& path, REGSAM view) {
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return;
    orva::UniqueHKey parent;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.substr(0, slash).c_str(), 0,
                        KEY_ALL_ACCESS | view, parent.Put()) != ERROR_SUCCESS) {
        return;
    }
    ::SHDeleteKeyW(parent.Get(), path.substr(slash + 1).c_str());
}

bool KeyExists(const std::wstring& path, REGSAM view) { return bool(OpenKey(path, view)); }

void CreateKey(const std::wstring& path, REGSAM view) { CreateOrOpenKey(path, view); }

void DeleteValue(const std::wstring& path, const std::wstring& name, REGSAM view) {
    orva::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | view, key.Put()) ==
        ERROR_SUCCESS) {
        ::RegDeleteValueW(key.Get(), name.c_str());
    }
}

// Creates the key if needed. Empty data is written as a zero-length value.
void SetRaw(const std::wstring& path, const std::wstring& name, DWORD type,
            const std::vector<BYTE>& data, REGSAM view) {
    orva::UniqueHKey key = CreateOrOpenKey(path, view);
    ::RegSetValueExW(key.Get(), name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                     static_cast<DWORD>(data.size()));
}

void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& value,
               DWORD type, REGSAM view) {
    const BYTE* p = reinterpret_cast<const BYTE*>(value.c_str());
    // Includes the terminating null: "ab" is written as 6 bytes.
    SetRaw(path, name, type, std::vector<BYTE>(p, p + (value.size() + 1) * sizeof(wchar_t)),
           view);
}

void SetDword(const std::wstring& path, const std::wstring& name, DWORD value, REGSAM view) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    SetRaw(path, name, REG_DWORD, std::vector<BYTE>(p, p + 4), view);
}

// Reads the data as UTF-16 up to the first null. An odd last byte is dropped.
std::wstring RegValue::Text() const {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
    return text.substr(0, text.find(L'\0'));
}

// Copies at most four bytes; shorter data leaves the rest zero, and empty data gives 0.
DWORD RegValue::Number() const {
    DWORD value = 0;
    memcpy(&value, data.data(), std::min<size_t>(4, data.size()));
    return value;
}

// The first query only gets the size. present is set only when the second read succeeds, and data
// is then trimmed to the size actually read.
RegValue GetValue(const std::wstring& path, const std::wstring& name, REGSAM view) {
    RegValue value;
    orva::UniqueHKey key = OpenKey(path, view);
    if (!key) return value;
    DWORD size = 0;
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return value;
    }
    value.data.resize(size);
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type,
                           size ? value.data.data() : nullptr, &size) == ERROR_SUCCESS) {
        value.present = true;
        value.data.resize(size);
    }
    return value;
}

std::vector<std::wstring> ValueNames(const std::wstring& path, REGSAM view) {
    std::vector<std::wstring> names;
    orva::UniqueHKey key = OpenKey(path, view);
    // Enumeration stops at the first error, which includes running out of values. A key that
    // cannot be opened gives no names.
    for (DWORD i = 0; key; ++i) {
        wchar_t name[16384];
        DWORD chars = 16384;
        if (::RegEnumValueW(key.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, chars);
    }
    return names;
}

std::vector<std::wstring> SubkeyNames(const std::wstring& path, REGSAM view) {
    std::vector<std::wstring> names;
    orva::UniqueHKey key = OpenKey(path, view);
    for (DWORD i = 0; key; ++i) {
        wchar_t name[256];
        DWORD chars = 256;
        if (::RegEnumKeyExW(key.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, chars);
    }
    return names;
}

namespace {

// Two upper-case digits per byte: {0x0A, 0xFF} gives "0AFF".
std::string Hex(const std::vector<BYTE>& data) {
    std::string text;
    for (BYTE b : data) {
        char hex[4];
        snprintf(hex, sizeof(hex), "%02X", b);
        text += hex;
    }
    return text;
}

// One line per key ("<relative path>\\") and per value ("<relative path>:<name> [type] data").
void AppendTree(const std::wstring& path, const std::string& relative, REGSAM view,
                std::string* text) {
    *text += relative + "\\\n";
    std::vector<std::wstring> values = ValueNames(path, view);
    std::sort(values.begin(), values.end());
    for (const auto& name : values) {
        const RegValue value = GetValue(path, name, view);
        *text += relative + ":" + Narrow(name) + " [" + std::to_string(value.type) + "] " +
                 Hex(value.data) + "\n";
    }
    std::vector<std::wstring> subkeys = SubkeyNames(path, view);
    std::sort(subkeys.begin(), subkeys.end());
    for (const auto& name : subkeys) {
        AppendTree(path + L"\\" + name, relative + "\\" + Narrow(name), view, text);
    }
}

}  // namespace

// A missing key gives "<missing>" rather than an empty string, so a deleted tree never equals one
// with no values.
std::string TreeText(const std::wstring& path, REGSAM view) {
    if (!KeyExists(path, view)) return "<missing>";
    std::string text;
    AppendTree(path, "", view, &text);
    return text;
}

// Saves the key's current access list, then replaces it with a protected one. ReadOnly grants
// Everyone key read; the other choice grants nothing at all. If any step fails, restricted_ stays
// false and the key is left as it was.
RestrictedKey::RestrictedKey(const std::wstring& path, Access access, REGSAM view) {
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | WRITE_DAC | view,
                        key_.Put()) != ERROR_SUCCESS) {
        return;
    }
    DWORD size = 0;
    ::RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    if (!size || ::RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, saved_.data(),
                                     &size) != ERROR_SUCCESS) {
        return;
    }
    const wchar_t* dacl = access == ReadOnly ? L"D:P(A;;KR;;;WD)" : L"D:P";
    PSECURITY_DESCRIPTOR restricted = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl, SDDL_REVISION_1, &restricted,
                                                              nullptr)) {
        return;
    }
    orva::UniqueLocal owned(restricted);
    restricted_ = ::RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, restricted) ==
                  ERROR_SUCCESS;
}

// Puts the saved list back, but only if the restriction was applied.
RestrictedKey::~RestrictedKey() {
    if (restricted_) ::RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, saved_.data());
}

// ---- files ------------------------------------------------------------------

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Checks every 50 ms until waited reaches ms. With ms = 120 the path is checked at 0, 50, 100 and
// 150 ms; a ms of 0 still checks once.
bool ExistsWithin(const std::wstring& path, DWORD ms) {
    for (DWORD waited = 0; !Exists(path); waited += 50) {
        if (waited >= ms) return false;
        ::Sleep(50);
    }
    return true;
}

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Starts at index 3 to skip the drive root. For "C:\t\work\x" it creates "C:\t", "C:\t\work" and
// "C:\t\work\x" in that order. Errors, such as a folder that already exists, are ignored.
void MakeFolders(const std::wstring& path) {
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\') ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
}

// Creates the parent folders, then replaces any existing file with the content.
void WriteFileText(const std::wstring& path, const std::string& content) {
    const size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos) MakeFolders(path.substr(0, slash));
    orva::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFileText(const std::wstring& path) {
    orva::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (file && ::ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

// The read-only flag is cleared first, so the delete or remove call can succeed.
void RemoveTree(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(path.c_str());
        return;
    }
    // A folder that is a reparse point is not entered: only the link itself is removed, so the
    // tree it points to is kept.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        orva::UniqueFind find(::FindFirstFileW((path + L"\\*").c_str(), &data));
        while (find) {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
            if (!::FindNextFileW(find.Get(), &data)) break;
        }
    }
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace harness
