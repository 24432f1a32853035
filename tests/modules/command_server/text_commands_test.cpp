// The command table: lower-case unique keys, and the unsupported commands'
// replies.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "modules/command_server/text_commands.h"

namespace zelor::modules {
namespace ZELOR_TEST_UNIT {

TEST(CommandTable, KeysAreLowerCaseAndUnique) {
  std::set<std::string> seen;
  // Every row is checked, so a table row added later is held to the same rules.
  for (const CommandRow& row : commandRows()) {
    const std::string key = row.key;
    // The cast to unsigned char keeps isupper defined for bytes above 127.
    EXPECT_TRUE(std::none_of(key.begin(), key.end(), [](unsigned char c) { return std::isupper(c); })) << key;
    // set::insert returns false in second when the key is already there, which flags a duplicate.
    EXPECT_TRUE(seen.insert(key).second) << "twice: " << key;
    EXPECT_NE(row.handler, nullptr) << key;
  }
  EXPECT_EQ(seen.count("setcollidedrag"), 0u) << "SetCollideDrag is not a command a client can call";
}

TEST(CommandTable, UnsupportedCommandsAnswerMinusOne) {
  // The trace and path commands answer with a space after the comma, so the exact text is pinned
  // per command.
  const std::map<std::string, std::string> expected = {
      {"servop", "-1,{},"},
      {"servoj", "-1,{},"},
      {"starttrace", "-1, {},"},
      {"startpath", "-1, {},"},
      {"startfctrace", "-1, {},"},
      {"toolai", "-1,{},"},
      {"toolanalogmode", "-1,{},"},
      {"digroup", "-1,{},"},
      {"ai", "-1,{},"},
      {"ao", "-1,{},"},
      {"aoexecute", "-1,{},"},
      {"poweron", "-1,{},"},
      {"setsafeskin", "-1,{},"},
      {"setobstacleavoid", "-1,{},"},
      {"gettracestartpose", "-1,{},"},
      {"getpathstartpose", "-1,{},"},
      {"handletrajpoints", "-1,{},"},
      {"getsixforcedata", "-1,{},"},
      {"clearskincollision", "-1,{},"},
      {"relmovjtool", "-1,{},"},
      {"relmovltool", "-1,{},"},
      {"fcsetgain", "-1,{},"},
      {"sixforcehome", "-1,{},"},
  };
  std::map<std::string, std::string> answered;
  for (const CommandRow& row : commandRows()) {
    // Only the listed commands are called; a listed key missing from the table leaves the two maps
    // unequal.
    if (!expected.count(row.key)) continue;
    // Starting from the success text shows that the handler overwrites the reply rather than
    // leaving it.
    std::string reply = "0,{},";
    // Arbitrary arguments, since an unsupported command answers the same whatever it is given.
    row.handler({"1", "2"}, reply);
    answered[row.key] = reply;
  }
  EXPECT_EQ(answered, expected);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules
