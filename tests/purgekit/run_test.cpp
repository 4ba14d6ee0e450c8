// Purgekit.exe (64-bit build) run for real: what it removes from the registry,
// what it leaves alone, what it prints and how it ends.
#include <gtest/gtest.h>

#include "harness/harness.h"

using namespace harness;

namespace {

const std::wstring kMaker = L"Software\\ORVA";
const std::wstring kProduct = kMaker + L"\\ORVA Voltrix";
const std::wstring kSibling = kMaker + L"\\ORVA Pathmend";

DWORD RunProgram(const wchar_t* exe, const std::wstring& arguments, std::string* out) {
    std::wstring line = L"\"" + BinPath(exe) + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    return RunCapture(line, out);
}

// The charging utility's key as it is found in the field: values on several
// levels, an empty subkey, and deeper branches.
void LayProductTree(REGSAM view) {
    SetString(kProduct, L"InstallDir", L"C:\\Program Files\\ORVA\\Voltrix", REG_SZ, view);
    SetDword(kProduct, L"Build", 1207, view);
    SetString(kProduct + L"\\Charging", L"Mode", L"Balanced", REG_SZ, view);
    SetRaw(kProduct + L"\\Charging", L"Curve", REG_BINARY, {0x10, 0x50, 0x64}, view);
    SetDword(kProduct + L"\\Charging\\Profiles\\Night", L"Limit", 80, view);
    SetString(kProduct + L"\\Charging\\Profiles\\Night\\Hours", L"", L"22-6", REG_SZ, view);
    SetRaw(kProduct + L"\\Devices\\Dock", L"", REG_NONE, {}, view);
    SetString(kProduct + L"\\Devices\\Battery 1", L"Serial", L"B-0042", REG_SZ, view);
}

// The maker key with a value of its own and another product beside ours.
void LayMakerKey(REGSAM view) {
    SetString(kMaker, L"Company", L"ORVA", REG_SZ, view);
    SetString(kSibling, L"Path", L"C:\\Program Files\\ORVA\\Pathmend", REG_SZ, view);
    SetDword(kSibling + L"\\3.1.0", L"Installed", 1, view);
}

void ClearBothViews() {
    DeleteTree(kMaker, kView32);
    DeleteTree(kMaker, kView64);
}

// The text of the maker key without the product key: what must stay as it is.
std::string MakerWithoutProduct(REGSAM view) {
    const std::string all = TreeText(kMaker, view);
    if (all == "<missing>") return all;
    std::string kept;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end - at + 1);
        if (line.rfind("\\ORVA Voltrix", 0) != 0) kept += line;
        at = end + 1;
    }
    return kept;
}

struct RunCase {
    const char* scenario;
    bool makerKey;
    bool productKey;
    bool runBefore;
    const wchar_t* arguments;
};

}  // namespace

// Whatever the registry holds and whatever the command line says, a run removes
// the product key of the 32-bit view (if there is one) and nothing else: not the
// maker key, not its other products, not the key of the same name in the 64-bit
// view. It prints nothing and ends with exit code 0.
TEST(PurgekitRun, RemovesOnlyTheProductKeyOfThe32BitView) {
    const RunCase cases[] = {
        {"nested product tree", true, true, false, L""},
        {"maker key missing", false, false, false, L""},
        {"product key missing", true, false, false, L""},
        {"second run in a row", true, true, true, L""},
        {"arguments naming other keys", true, true, false,
         L"/? --help \"ORVA Pathmend\" /reg:64 Software\\ORVA"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.scenario);
        ClearBothViews();
        LayMakerKey(kView64);
        LayProductTree(kView64);
        if (c.makerKey) LayMakerKey(kView32);
        if (c.productKey) LayProductTree(kView32);
        ASSERT_EQ(KeyExists(kProduct), c.productKey);
        std::string out;
        if (c.runBefore) {
            ASSERT_EQ(RunProgram(L"Purgekit.exe", L"", &out), 0u);
        }
        const std::string keptBefore = MakerWithoutProduct(kView32);
        const std::string view64Before = TreeText(kMaker, kView64);

        const DWORD code = RunProgram(L"Purgekit.exe", c.arguments, &out);

        EXPECT_EQ(code, 0u);
        EXPECT_EQ(out, "");
        EXPECT_FALSE(KeyExists(kProduct));
        EXPECT_EQ(MakerWithoutProduct(kView32), keptBefore);
        EXPECT_EQ(KeyExists(kMaker), c.makerKey);
        EXPECT_EQ(TreeText(kMaker, kView64), view64Before);
        EXPECT_TRUE(KeyExists(kProduct + L"\\Charging\\Profiles\\Night", kView64));
    }
    ClearBothViews();
}

// Without full access to the maker key (a caller without administrator rights)
// the run changes nothing and still prints nothing and ends with 0.
TEST(PurgekitRun, NoFullAccessToMakerKeyLeavesEverything) {
    ClearBothViews();
    LayMakerKey(kView32);
    LayProductTree(kView32);
    const std::string before = TreeText(kMaker);
    std::string out;
    DWORD code = STILL_ACTIVE;
    {
        RestrictedKey lock(kMaker, RestrictedKey::ReadOnly);
        ASSERT_TRUE(lock.Restricted());
        code = RunProgram(L"Purgekit.exe", L"", &out);
    }
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(TreeText(kMaker), before);
    ClearBothViews();
}

// A start-up failure is the only thing ever printed: the fixed message as UTF-8
// on redirected output, exit code 1, and the registry left alone. The failures are
// made by test builds that link a failing start-up step.
TEST(PurgekitRun, StartupFailurePrintsItsMessageAndEndsWithOne) {
    struct {
        const wchar_t* exe;
        std::string message;
    } const cases[] = {
        {L"Purgekit_nomodule.exe",
         "\xE5\x9A\xB4\xE9\x87\x8D\xE9\x8C\xAF\xE8\xAA\xA4: GetModuleHandle "
         "\xE5\xA4\xB1\xE6\x95\x97\n"},
        {L"Purgekit_noinit.exe",
         "\xE5\x9A\xB4\xE9\x87\x8D\xE9\x8C\xAF\xE8\xAA\xA4: MFC "
         "\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96\xE5\xA4\xB1\xE6\x95\x97\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.exe));
        ClearBothViews();
        LayMakerKey(kView32);
        LayProductTree(kView32);
        const std::string before = TreeText(kMaker);
        std::string out;

        const DWORD code = RunProgram(c.exe, L"", &out);

        EXPECT_EQ(code, 1u);
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(TreeText(kMaker), before);
    }
    ClearBothViews();
}

namespace {

// A console of this test's own for the length of one test; the test program's
// standard handles are kept as they were (CTest reads them).
class OwnConsole {
public:
    OwnConsole()
        : in_(::GetStdHandle(STD_INPUT_HANDLE)),
          out_(::GetStdHandle(STD_OUTPUT_HANDLE)),
          err_(::GetStdHandle(STD_ERROR_HANDLE)) {
        ::FreeConsole();
        allocated_ = ::AllocConsole() != FALSE;
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        screen_.Reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                    nullptr));
    }
    ~OwnConsole() {
        screen_.Reset();
        if (allocated_) ::FreeConsole();
        ::SetStdHandle(STD_INPUT_HANDLE, in_);
        ::SetStdHandle(STD_OUTPUT_HANDLE, out_);
        ::SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    HANDLE Screen() const { return screen_.Get(); }
    bool Ready() const { return allocated_ && screen_.IsValid(); }
    // The first line of the screen, without the blanks that fill it.
    std::wstring FirstLine() const {
        wchar_t cells[256] = {};
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen_.Get(), cells, 255, COORD{0, 0}, &read);
        std::wstring line(cells, read);
        return line.substr(0, line.find_last_not_of(L' ') + 1);
    }
    COORD Cursor() const {
        CONSOLE_SCREEN_BUFFER_INFO info = {};
        ::GetConsoleScreenBufferInfo(screen_.Get(), &info);
        return info.dwCursorPosition;
    }

private:
    HANDLE in_, out_, err_;
    bool allocated_ = false;
    orva::UniqueFile screen_;
};

}  // namespace

// On a real console the message goes in as UTF-16, so the Chinese text shows as
// it is whatever the console's code page, and the line feed ends the line.
TEST(PurgekitRun, StartupFailureOnAConsoleShowsTheText) {
    struct {
        const wchar_t* exe;
        const wchar_t* text;
    } const cases[] = {
        {L"Purgekit_nomodule.exe", L"\u56B4\u91CD\u932F\u8AA4: GetModuleHandle \u5931\u6557"},
        {L"Purgekit_noinit.exe", L"\u56B4\u91CD\u932F\u8AA4: MFC \u521D\u59CB\u5316\u5931\u6557"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.exe));
        OwnConsole console;
        ASSERT_TRUE(console.Ready());
        Started run = Start(L"\"" + BinPath(c.exe) + L"\"", L"", {}, console.Screen());
        ASSERT_TRUE(run.process.IsValid());

        EXPECT_EQ(WaitExit(run.process.Get(), 30000), 1u);
        EXPECT_EQ(console.FirstLine(), c.text);
        EXPECT_EQ(console.Cursor().X, 0);
        EXPECT_EQ(console.Cursor().Y, 1);
    }
}
