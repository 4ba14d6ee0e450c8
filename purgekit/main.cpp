// Purgekit: removes the charging utility's registry key "ORVA Voltrix" below
// "Software\ORVA" with everything under it, in the 32-bit view. It reads no
// arguments and prints nothing unless it cannot start up.
#include <windows.h>

#include "../frame/afxframe.h"
#include "console_message.h"
#include "product_key.h"
#include "startup.h"

namespace {

// The frame needs an application object; Purgekit adds nothing of its own to it.
CWinApp theApp;

const wchar_t kNoModuleMessage[] = L"嚴重錯誤: GetModuleHandle 失敗\n";
const wchar_t kNoFrameMessage[] = L"嚴重錯誤: MFC 初始化失敗\n";
const wchar_t kProductKeyName[] = L"ORVA Voltrix";

}  // namespace

int wmain(int, wchar_t**, wchar_t**) {
    const HMODULE module = GetProgramModule();
    if (!module) {
        PrintMessage(kNoModuleMessage);
        return 1;
    }
    if (!InitApplicationFrame(module, ::GetCommandLineW())) {
        PrintMessage(kNoFrameMessage);
        return 1;
    }
    // Whether anything was there to remove makes no difference to the outcome.
    DeleteProductKey(0, kProductKeyName);
    return 0;
}
