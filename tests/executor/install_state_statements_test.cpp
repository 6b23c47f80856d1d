#include <gtest/gtest.h>

#include "core/run_state.h"
#include "executor/command_table.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"
#include "tests/support/show_units.h"

namespace qiv {
namespace {

using test::OneStatement;
using test::ScopedValue;
using test::ShowUnits;

TEST(Set64BitMode, TheLastParameterThatIsExactlyTrueChoosesTheMode) {
    struct Row {
        Text p1, p2, p3;
        Text before, after;
    };
    const Row rows[] = {
        {u"TRUE", u"FALSE", u"TRUE", u"Win32", u"x64"},
        {u"TRUE", u"TRUE", u"FALSE", u"x64", u"ia64"},
        {u"TRUE", u"FALSE", u"FALSE", u"x64", u"Win32"},
        {u"FALSE", u"FALSE", u"TRUE", u"Win32", u"x64"},
        // Nothing matches: the mode stays.
        {u"true", u"True", u"-1", u"x64", u"x64"},
        {u"", u"", u"", u"ia64", u"ia64"},
        // Compared as written: a variable reference is not expanded.
        {u"$YES$", u"", u" TRUE", u"Win32", u"Win32"},
    };
    ScopedValue<Text> mode{qiv::Run().PlatformName};
    for (const Row& row : rows) {
        qiv::Run().PlatformName = row.before;
        OneStatement statement(u"Set 64 Bit Mode", {row.p1, row.p2, row.p3});
        EXPECT_EQ(DispatchStatement(statement.run), StatementOutcome::Next);
        EXPECT_EQ(qiv::Run().PlatformName, row.after) << ShowUnits(row.p1) << " " << ShowUnits(row.p2);
    }
}

}  // namespace
}  // namespace qiv
