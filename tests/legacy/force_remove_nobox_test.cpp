// The forced removal in a build whose message boxes cannot be shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "../../renovex/app.h"
#include "legacy/legacy_fixture.h"

using namespace harness;

// MessageBoxW's failure (0) answers neither Retry nor Cancel: it counts as
// Cancel, so each folder is tried once and the removal returns.
TEST(ForceRemoveNoBox, BoxThatCannotBeShownCountsAsCancel) {
    const std::wstring root = FreshWorkDir(L"force-nobox") + L"\\ORVA Pathmend";
    const std::wstring held = root + L"\\a\\held.txt";
    WriteFileText(held, "held");
    orva::UniqueFile handle(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle);
    legacy::OwnTraces();

    static CRenovexApp app;
    auto done = std::async(std::launch::async, [&] { app.ForceRemoveFolder(root.c_str()); });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the removal kept retrying without an answer";
        ::ExitProcess(1);
    }

    const std::vector<std::string> traces = legacy::OwnTraces();
    const auto fails = std::count_if(traces.begin(), traces.end(), [](const std::string& l) {
        return l.compare(0, 7, "Remove ") == 0 && l.find(" failed, errcode = 145\n") != std::string::npos;
    });
    EXPECT_EQ(fails, 2);  // the held file's folder and the folder given, once each
    EXPECT_TRUE(Exists(held));
}
