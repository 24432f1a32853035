// The result of a step on the command road: the reply it answers with, the
// checks' results among them.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {
namespace ZELOR_TEST_UNIT {

// The reply every check row starts from. A failing result that leaves this untouched, like an
// empty argument list, is told apart from a passing one only by what answer returns.
constexpr const char* kPreset = "0,{},";

// answer does two things: it returns whether the step succeeded, and it may overwrite the reply.
// ok and keepReply both leave "x" in place, but only ok returns true. done, failed and error write
// their own code, e.g. error(-40003) turns "x" into "-40003,{},".
TEST(CommandResult, AnswersWithItsCodeOrLeavesTheReply) {
  struct Row {
    const char* name;
    CommandResult result;
    bool ok;
    std::string reply;  // from a reply that held "x"
  };
  const Row rows[] = {
      {"ok", CommandResult::ok(), true, "x"},
      {"done", CommandResult::done(), true, "0,{},"},
      {"failed", CommandResult::failed(), false, "-1,{},"},
      {"error", CommandResult::error(-40003), false, "-40003,{},"},
      {"keepReply", CommandResult::keepReply(), false, "x"},
  };
  for (const Row& row : rows) {
    std::string reply = "x";
    // The bool conversion must agree with answer's return for every row.
    EXPECT_EQ(row.result.answer(reply), row.ok) << row.name;
    EXPECT_EQ(static_cast<bool>(row.result), row.ok) << row.name;
    EXPECT_EQ(reply, row.reply) << row.name;
  }
  // Equality goes by more than success: ok and done both succeed, yet differ because only done
  // writes "0,{},". Likewise failed and keepReply both fail, yet differ because only failed writes
  // "-1,{},".
  EXPECT_NE(CommandResult::ok(), CommandResult::done());
  EXPECT_NE(CommandResult::failed(), CommandResult::keepReply());
}

// Each check's result answers with the reply the handlers have always
// written for it: its error id as "<id>,{},", or the preset left standing.
TEST(CommandResult, ChecksAnswerAsTheirReplyForms) {
  struct Row {
    const char* name;
    CommandResult result;
    bool ok;
    std::string reply;
  };
  // ArgCount bounds are inclusive, so 4 of 1..4 passes. A range whose lower bound exceeds its
  // upper, 3..2, takes no count. The range checks include both ends, and nan lies outside every
  // range. An empty list fails isInteger and isDouble without writing a code.
  const Row rows[] = {
      {"count 1 of 1..1", isParamsCountOk(ArgCount::between(1, 1), 1), true, kPreset},
      {"count 0 of 1..1", isParamsCountOk(ArgCount::between(1, 1), 0), false, "-20000,{},"},
      {"count 4 of 1..4", isParamsCountOk(ArgCount::between(1, 4), 4), true, kPreset},
      {"count 5 of 1..4", isParamsCountOk(ArgCount::between(1, 4), 5), false, "-20000,{},"},
      {"count 2 of 3..2", isParamsCountOk(ArgCount::between(3, 2), 2), false, "-20000,{},"},
      {"integers -2 3 4", isInteger({"-2", "3", "4"}), true, kPreset},
      {"integers 1 x", isInteger({"1", "x"}), false, "-30002,{},"},
      {"integers 1.5", isInteger({"1.5"}), false, "-30001,{},"},
      {"integers none", isInteger({}), false, kPreset},
      {"numbers 1.5 -2", isDouble({"1.5", "-2"}), true, kPreset},
      {"numbers 1 2 a", isDouble({"1", "2", "a"}), false, "-30003,{},"},
      {"numbers none", isDouble({}), false, kPreset},
      {"range 0 of 0..1.5", isParamsRangeOk<double>(0.0, 0.0, 1.5, 2), true, kPreset},
      {"range 1.5 of 0..1.5", isParamsRangeOk<double>(1.5, 0.0, 1.5, 2), true, kPreset},
      {"range -1 of 0..1.5", isParamsRangeOk<double>(-1.0, 0.0, 1.5, 2), false, "-40002,{},"},
      {"range 2 of 0..1.5", isParamsRangeOk<double>(2.0, 0.0, 1.5, 2), false, "-40002,{},"},
      {"range nan of 0..1.5", isParamsRangeOk<double>(std::nan(""), 0.0, 1.5, 2), false, "-40002,{},"},
  };
  // Each row starts from kPreset, so a row expecting kPreset shows its result left the reply
  // standing.
  for (const Row& row : rows) {
    std::string reply = kPreset;
    EXPECT_EQ(row.result.answer(reply), row.ok) << row.name;
    EXPECT_EQ(reply, row.reply) << row.name;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::rpcExecuteApis
