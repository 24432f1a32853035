// The result of a step on the command road: the reply it answers with, and
// the checks' results against the reply forms the handlers used before.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {
namespace ZELOR_TEST_UNIT {

constexpr const char* kPreset = "0,{},";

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
    EXPECT_EQ(row.result.answer(reply), row.ok) << row.name;
    EXPECT_EQ(static_cast<bool>(row.result), row.ok) << row.name;
    EXPECT_EQ(reply, row.reply) << row.name;
  }
  EXPECT_NE(CommandResult::ok(), CommandResult::done());
  EXPECT_NE(CommandResult::failed(), CommandResult::keepReply());
}

// Each check's result answers exactly as its reply form writes.
TEST(CommandResult, ChecksAnswerAsTheirReplyForms) {
  const std::vector<Args> lists = {{}, {"1"}, {"1", "x"}, {"1.5"}, {"-2", "3", "4"}, {"a"}, {"1", "2", "3", "4", "5"}};
  for (const Args& args : lists) {
    for (const auto& [min, max] : {std::pair<int, int>{1, 1}, {1, 4}, {0, 2}, {3, 2}}) {
      std::string byForm = kPreset;
      std::string byResult = kPreset;
      const bool formOk = isParamsCountOk(min, max, args.size(), byForm);
      EXPECT_EQ(countCheck(min, max, args.size()).answer(byResult), formOk);
      EXPECT_EQ(byResult, byForm) << args.size() << " in " << min << ".." << max;
    }
    std::string byForm = kPreset;
    std::string byResult = kPreset;
    EXPECT_EQ(integersCheck(args).answer(byResult), isInteger(args, byForm));
    EXPECT_EQ(byResult, byForm);
    byForm = byResult = kPreset;
    EXPECT_EQ(numbersCheck(args).answer(byResult), isDouble(args, byForm));
    EXPECT_EQ(byResult, byForm);
  }
  for (const double value : {-1.0, 0.0, 0.5, 1.5, 2.0, std::nan("")}) {
    std::string byForm = kPreset;
    std::string byResult = kPreset;
    EXPECT_EQ(rangeCheck<double>(value, 0.0, 1.5, 2).answer(byResult),
              isParamsRangeOk<double>(value, 0.0, 1.5, 2, byForm));
    EXPECT_EQ(byResult, byForm) << value;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::rpcExecuteApis
