// Lines held until a command's reply is sent: kept in order while the command
// server's scope is open, written at once without one.
#include "modules/rpc_api/after_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZELOR_TEST_UNIT {

using zelor::modules::rpcExecuteApis::AfterReply;
using zelor::modules::rpcExecuteApis::afterReply;

TEST(AfterReply, HeldUntilWrittenThenInOrder) {
  std::vector<std::string> written;
  afterReply([&] { written.push_back("no scope"); });
  EXPECT_EQ(written, std::vector<std::string>{"no scope"});
  {
    AfterReply after;
    afterReply([&] { written.push_back("first"); });
    afterReply([&] {
      written.push_back("second");
      // A line that logs another while being written: held for the next write.
      afterReply([&] { written.push_back("from second"); });
    });
    EXPECT_EQ(written.size(), 1u) << "written before the reply";
    after.write();
    EXPECT_EQ(written, (std::vector<std::string>{"no scope", "first", "second"}));
    {
      AfterReply inner;
      afterReply([&] { written.push_back("inner"); });
    }
    EXPECT_EQ(written.back(), "inner") << "an inner scope writes its own lines as it ends";
    afterReply([&] { written.push_back("last"); });
  }
  EXPECT_EQ(written, (std::vector<std::string>{"no scope", "first", "second", "inner", "from second", "last"}));
  afterReply([&] { written.push_back("after"); });
  EXPECT_EQ(written.back(), "after") << "the ended scope holds no more";
}

}  // namespace ZELOR_TEST_UNIT
