/*
 * Table tests of the two path parsers: InstallRootOf keeps what comes before the first
 * case-sensitive "\Temp\", and PackageNumberOf reads the text after the last backslash as a signed
 * decimal, skipping leading blanks and stopping at the first non-digit.
 */
#include <gtest/gtest.h>

#include "../../renovex/run_paths.h"

TEST(RunPaths, InstallRoot) {
    const struct {
        const wchar_t* path;
        const wchar_t* root;
    } cases[] = {
        {L"X:\\A\\B\\Temp\\1234", L"X:\\A\\B"},
        {L"X:\\A\\Temp\\B\\Temp\\1", L"X:\\A"},  // the first occurrence
        {L"X:\\A\\temp\\1234", L""},             // case counts
        {L"X:\\A\\Temp", L""},                   // no backslash behind Temp
        {L"1234", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallRootOf(c.path), c.root) << c.path;
}

// Out-of-range numbers saturate: 99999999999 becomes INT_MAX and its negative INT_MIN, written as
// -2147483647 - 1 because 2147483648 is not an int literal.
TEST(RunPaths, PackageNumber) {
    const struct {
        const wchar_t* path;
        int number;
    } cases[] = {
        {L"X:\\A\\B\\Temp\\1234", 1234},
        {L"X:\\A\\B\\Temp\\0012", 12},
        {L"X:\\A\\B\\Temp\\12ab", 12},
        {L"X:\\A\\B\\Temp\\ab12", 0},
        {L"X:\\A\\B\\Temp\\", 0},
        {L"X:\\A\\B\\Temp\\ \t-7", -7},
        {L"X:\\A\\B\\Temp\\+8", 8},
        {L"X:\\A\\B\\Temp\\99999999999", 2147483647},
        {L"X:\\A\\B\\Temp\\-99999999999", -2147483647 - 1},
        {L"77", 77},  // no backslash: the whole text
        {L"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PackageNumberOf(c.path), c.number) << c.path;
}
