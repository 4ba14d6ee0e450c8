// Trace lines expected in a given order, others allowed in between.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace harness {

// Succeeds when each wanted line occurs after the match of the line before it. The search resumes
// past each match, so repeated wanted lines need repeated occurrences. With traces A,B,A, want B,A
// passes and want A,A,A fails.
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& traces,
                                          const std::vector<std::string>& want) {
    auto at = traces.begin();
    for (const std::string& line : want) {
        at = std::find(at, traces.end(), line);
        if (at == traces.end()) {
            return ::testing::AssertionFailure() << "missing or out of order: " << line
                                                 << "\nin:\n" << Join(traces);
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace harness
