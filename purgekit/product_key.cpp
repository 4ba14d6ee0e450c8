#include "product_key.h"

#include "../common/handles.h"

namespace {

const wchar_t kMakerKey[] = L"Software\\ORVA";

// Full access, with the view spelled out: the 64-bit build would otherwise
// reach the 64-bit view.
constexpr REGSAM kAccess32 = KEY_ALL_ACCESS | KEY_WOW64_32KEY;  // 0xF023F
constexpr REGSAM kAccess64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY;  // 0xF013F
static_assert(kAccess32 == 0xF023F && kAccess64 == 0xF013F, "access masks");

REGSAM AccessForView(int viewFlag) { return viewFlag ? kAccess64 : kAccess32; }

}  // namespace

LONG DeleteProductKey(int viewFlag, const wchar_t* productKeyName) {
    orva::UniqueHKey makerKey;
    const LONG openError = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0,
                                           AccessForView(viewFlag), makerKey.Put());
    if (openError != ERROR_SUCCESS) return openError;
    // Relative to a handle opened in the chosen view, the removal stays in that view.
    const LONG deleteError = ::RegDeleteTreeW(makerKey.Get(), productKeyName);
    // Closed by hand so that its result can be handed back after a removal.
    const LONG closeResult = ::RegCloseKey(makerKey.Release());
    if (deleteError != ERROR_SUCCESS) return deleteError;
    return closeResult;
}
