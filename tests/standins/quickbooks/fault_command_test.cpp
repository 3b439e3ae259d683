// qb-standin fault: scripting events, listing the lines still waiting, dropping them, and a help that names every
// line an event takes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "standins/quickbooks/state.h"
#include "tests/support/qb/standin_env.h"

namespace standins::quickbooks {
namespace {

using platform::qb::testing::RunResult;
using platform::qb::testing::StandinEnv;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(StandinFaultCommand, ListsTheWaitingLinesInTheirOrderAndClearsThem) {
  StandinEnv env;
  EXPECT_THAT(env.Run({"fault"}).out, HasSubstr("No scripted events are waiting."));
  EXPECT_EQ(env.Run({"fault", "add fail 3180", "session refuse"}).status, 0);
  EXPECT_EQ(env.Run({"fault", "add hold"}).status, 0);
  RunResult listed = env.Run({"fault"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "add fail 3180\nsession refuse\nadd hold\n");

  RunResult cleared = env.Run({"fault", "--clear"});
  EXPECT_EQ(cleared.status, 0);
  EXPECT_THAT(cleared.out, HasSubstr("dropped 3 scripted events"));
  EXPECT_THAT(env.Run({"fault"}).out, HasSubstr("No scripted events are waiting."));
  // Cleared and scripted anew in one go: only the new line waits.
  EXPECT_EQ(env.Run({"fault", "--clear", "session ok"}).status, 0);
  EXPECT_EQ(env.Run({"fault"}).out, "session ok\n");
}

TEST(StandinFaultCommand, ItsHelpNamesEveryLineAndNoSourceFile) {
  StandinEnv env;
  RunResult help = env.Run({"fault", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* line : {"session refuse", "session hold", "session ok", "add fail [CODE]", "add ok", "add hold",
                           "add lose", "--clear"}) {
    EXPECT_THAT(help.out, HasSubstr(line)) << help.out;
  }
  EXPECT_THAT(help.out, Not(HasSubstr(".h"))) << help.out;
}

// A misspelt line used to be queued and then taken by the next event it happened to name, doing nothing, and a
// code that was no number became the default without a word.
TEST(StandinFaultCommand, ALineItCannotReadIsRefusedAndNothingOfTheCommandIsQueued) {
  StandinEnv env;
  const struct {
    const char* line;
    const char* expected;
  } refused[] = {
      {"nonsense line", "\"nonsense\" is no event: expected session, add or query LIST"},
      {"query Class fial", "\"fial\" is not what \"query Class\" does: expected ok or fail"},
      {"query Customer fail abc def", "expected a status code (a number) after \"query Customer fail\", not \"abc\""},
      {"add fail notanumber", "expected a status code (a number) after \"add fail\", not \"notanumber\""},
      {"query Classes fail", "\"Classes\" is no list QuickBooks has; expected one of Customer, Employee"},
      {"add fail 3180 now", "expected nothing after \"add fail 3180\", not \"now\""},
      {"session", "expected what \"session\" does: ok, refuse or hold"},
      {"", "expected an event first"},
  };
  for (const auto& line : refused) {
    SCOPED_TRACE(line.line);
    // Beside a line that reads well, and with --clear: neither is done.
    ASSERT_EQ(env.Run({"fault", "session ok"}).status, 0);
    const RunResult run = env.Run({"fault", "--clear", "add ok", line.line});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err,
                HasSubstr(std::string("the fault line \"") + line.line + "\" cannot be read: " + line.expected));
    EXPECT_THAT(run.err, HasSubstr("nothing was queued"));
    EXPECT_EQ(env.Run({"fault"}).out, "session ok\n");
    ASSERT_EQ(env.Run({"fault", "--clear"}).status, 0);
  }

  // What reads well is queued as given: codes, a message of several words, a comment.
  EXPECT_EQ(
      env.Run({"fault", "query Customer fail 3100 Name in use", "add fail 3180 # could not save", "add lose"}).status,
      0);
  EXPECT_EQ(env.Run({"fault"}).out, "query Customer fail 3100 Name in use\nadd fail 3180 # could not save\nadd lose\n");
}

TEST(StandinFaultLines, EachEventTakesTheFirstLineOfItsOwnReadWithItsDefaults) {
  StandinEnv env;
  AddFaults({"query TimeTracking ok", "add fail", "query Check fail 3261 Off in this file.", "add fail 3100"});
  // A line put into the file by hand in no form is no event's: it stays, and the lines around it are taken.
  std::ofstream(env.StateDir() / "faults", std::ios::app) << "add fial\n";
  EXPECT_THROW(AddFaults({"add ok", "add fial"}), FaultLineError);

  EXPECT_FALSE(TakeFault("session"));
  const std::optional<FaultLine> first_add = TakeFault("add");
  ASSERT_TRUE(first_add);
  EXPECT_EQ(first_add->action, "fail");
  EXPECT_EQ(first_add->code, 3180);  // QuickBooks could not save it
  const std::optional<FaultLine> check = TakeFault("query Check");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->code, 3261);
  EXPECT_EQ(check->message, "Off in this file.");
  EXPECT_FALSE(TakeFault("query Bill"));
  const std::optional<FaultLine> time = TakeFault("query TimeTracking");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->action, "ok");
  const std::optional<FaultLine> second_add = TakeFault("add");
  ASSERT_TRUE(second_add);
  EXPECT_EQ(second_add->code, 3100);
  EXPECT_FALSE(TakeFault("add"));
  EXPECT_EQ(PendingFaults(), std::vector<std::string>{"add fial"});
}

}  // namespace
}  // namespace standins::quickbooks
