// DeleteProductKey on its own: the error it hands back in each situation, and
// the view its flag chooses.
#include <gtest/gtest.h>

#include <optional>

#include "../../purgekit/product_key.h"
#include "harness/harness.h"

using namespace harness;

namespace {

const std::wstring kMaker = L"Software\\ORVA";
const std::wstring kProduct = kMaker + L"\\ORVA Voltrix";
const std::wstring kLocked = kProduct + L"\\Devices\\Locked";

void ClearBothViews() {
    DeleteTree(kMaker, kView32);
    DeleteTree(kMaker, kView64);
}

void LayProduct(REGSAM view) {
    SetDword(kProduct, L"Build", 1207, view);
    SetString(kProduct + L"\\Devices\\Dock", L"Serial", L"D-7", REG_SZ, view);
    SetDword(kLocked + L"\\Inner", L"Kept", 1, view);
}

}  // namespace

// Each outcome with the error that belongs to it: the open's error when the
// maker key cannot be opened with full access, the removal's error when the
// removal fails (what it left stays), and 0 once the key is gone.
TEST(PurgekitDeleteProductKey, GivesTheErrorOfTheStepThatFailed) {
    enum class Lay { Nothing, MakerOnly, Product };
    enum class Lock { None, Maker, Subkey };
    struct {
        const char* scenario;
        Lay lay;
        Lock lock;
        LONG expected;
        bool productLeft;
    } const cases[] = {
        {"maker key missing: the open's error", Lay::Nothing, Lock::None, ERROR_FILE_NOT_FOUND,
         false},
        {"maker key read-only: the open's error", Lay::Product, Lock::Maker,
         ERROR_ACCESS_DENIED, true},
        {"product key missing: the removal's error", Lay::MakerOnly, Lock::None,
         ERROR_FILE_NOT_FOUND, false},
        {"a subkey that cannot be removed: the removal's error", Lay::Product, Lock::Subkey,
         ERROR_ACCESS_DENIED, true},
        {"removed: success", Lay::Product, Lock::None, ERROR_SUCCESS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ClearBothViews();
        LayProduct(kView64);
        if (c.lay != Lay::Nothing) SetString(kMaker, L"Company", L"ORVA");
        if (c.lay == Lay::Product) LayProduct(kView32);
        LONG result = -1;
        {
            std::optional<RestrictedKey> lock;
            if (c.lock != Lock::None) {
                if (c.lock == Lock::Maker) lock.emplace(kMaker, RestrictedKey::ReadOnly);
                if (c.lock == Lock::Subkey) lock.emplace(kLocked, RestrictedKey::NoAccess);
                ASSERT_TRUE(lock->Restricted());
            }
            result = DeleteProductKey(0, L"ORVA Voltrix");
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(KeyExists(kProduct), c.productLeft);
        if (c.lock == Lock::Subkey) {
            EXPECT_TRUE(KeyExists(kLocked));
        }
        EXPECT_EQ(KeyExists(kMaker), c.lay != Lay::Nothing);
        EXPECT_TRUE(KeyExists(kProduct + L"\\Devices\\Dock", kView64));
    }
    ClearBothViews();
}

// Zero chooses the 32-bit view, any other value the 64-bit view; the other
// view's key of the same name stays.
TEST(PurgekitDeleteProductKey, ViewFlagChoosesTheView) {
    struct {
        int flag;
        REGSAM removed;
        REGSAM kept;
    } const cases[] = {
        {0, kView32, kView64},
        {1, kView64, kView32},
        {0x100, kView64, kView32},
        {-1, kView64, kView32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        ClearBothViews();
        LayProduct(kView32);
        LayProduct(kView64);
        const std::string keptBefore = TreeText(kProduct, c.kept);

        EXPECT_EQ(DeleteProductKey(c.flag, L"ORVA Voltrix"), ERROR_SUCCESS);

        EXPECT_FALSE(KeyExists(kProduct, c.removed));
        EXPECT_TRUE(KeyExists(kMaker, c.removed));
        EXPECT_EQ(TreeText(kProduct, c.kept), keptBefore);
    }
    ClearBothViews();
}
