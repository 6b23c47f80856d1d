// "Restart Applications" through the dispatcher against the system's
// Restart Manager under Wine, whose stub hands out the session 0xDEADBEEF:
// the number reaches the variable unsigned, and a restart with the same
// variable ends that session and leaves the variable as it was.
#include <gtest/gtest.h>

#include "core/variable_access.h"
#include "core/worker_thread.h"
#include "engines/restart_manager.h"
#include "executor/command_table.h"
#include "executor/executor_platform.h"
#include "executor/worker_wait.h"
#include "tests/executor/one_statement.h"
#include "tests/support/scoped_value.h"

namespace qiv {
namespace {

StatementOutcome Dispatch(std::initializer_list<Text> params) {
    test::OneStatement statement(u"Restart Applications", params);
    return DispatchStatement(statement.run);
}

TEST(RestartApplicationsWinTest, TheSessionRoundTripsThroughTheVariable) {
    test::ScopedValue<ExecutorPlatformFunctions> saved{ExecutorPlatform()};
    ExecutorPlatform().ProcessMessages = [] { CheckSynchronize(); };
    ExecutorPlatform().SetTaskbarProgressState = [](bool, bool, bool) {};
    ClearVariables();
    EXPECT_EQ(Dispatch({u"TRUE", u"C:\\windows\\notepad.exe", u"FALSE", u"", u"$RmSession$"}),
              StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"RMSESSION"), u"3735928559");
    EXPECT_FALSE(WorkerBusy());
    EXPECT_EQ(Dispatch({u"FALSE", u"", u"FALSE", u"", u"$RmSession$"}), StatementOutcome::Next);
    EXPECT_EQ(GetVariable(u"RMSESSION"), u"3735928559");
    // Each run counted one more user of the library, which stays loaded.
    EXPECT_TRUE(RmLoaded());
    EXPECT_GE(RmUseCount(), 2);
    ClearVariables();
}

}  // namespace
}  // namespace qiv
