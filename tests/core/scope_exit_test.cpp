/*
 * Checks that a scope guard runs its action once when its block is left, normally or by an
 * exception, and not at all after Release.
 */
#include "core/scope_exit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qiv {
namespace {

TEST(ScopeExit, RunsOnceOnEveryWayOutUnlessReleased) {
    struct Case {
        const char* name;
        bool raise;
        bool release;
        int runs;
    };
    const Case cases[] = {
        {"normal end", false, false, 1},
        {"exception", true, false, 1},
        {"released, normal end", false, true, 0},
        {"released, exception", true, true, 0},
    };
    for (const Case& c : cases) {
        int runs = 0;
        // The start value -1 is no possible count, so a 0 found later shows that the copy was
        // taken inside the block, before the guard's destructor ran.
        int runsInsideTheScope = -1;
        try {
            auto step = MakeScopeExit([&runs] { ++runs; });
            if (c.release) step.Release();
            runsInsideTheScope = runs;
            if (c.raise) throw std::runtime_error("leaves the scope");
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(c.raise) << c.name;
        }
        EXPECT_EQ(runsInsideTheScope, 0) << c.name << ": ran before the scope ended";
        EXPECT_EQ(runs, c.runs) << c.name;
    }
}

}  // namespace
}  // namespace qiv
