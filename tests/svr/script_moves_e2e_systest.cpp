// A robot program's moves and motion settings on the whole stack: Debian's
// lua5.3 with the built plug-in sends them through the data server into the
// motion kernel's queue, a Cartesian move puts the pendant's saved frames
// back in force there; its payload and servo requests reach the data server
// through the request memory.
#include <string>
#include <utility>
#include <vector>

#include "tests/modules/support/payload_memory.h"
#include "tests/plugin/support/lua_run.h"
#include "tests/svr/support/script_output.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Ten frame entries, identity but for `index`, which holds `params`.
std::string frameTable(int index, const std::string& params) {
  std::string text = "[";
  for (int i = 0; i < 10; ++i) {
    text += std::string(i > 0 ? "," : "") + "{\"enable\":" + (i == 0 || i == index ? "true" : "false") +
            ",\"params\":[" + (i == index ? params : "0,0,0,0,0,0") + "]}";
  }
  return text + "]";
}

// Every part found in text, each after the one before; the first missing one.
std::string missingInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return part;
    at += part.size();
  }
  return {};
}

// Project files changed for one test and put back afterwards.
class ProjectFileChanges {
 public:
  ~ProjectFileChanges() {
    for (const auto& [path, text] : saved_) writeFile(path, text);
  }
  void write(const std::string& relative, const std::string& text) {
    const std::string path = std::string(zelor::paths::kProjectDir) + "/" + relative;
    saved_.emplace_back(path, readFile(path));
    writeFile(path, text);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

class ScriptMovesStack : public WholeStack {
 protected:
  bool requestCarriedOut(const PayloadMemory& memory, const std::string& line) {
    return waitFor([&] { return memory.record()[4] == 0 && !linesWith(line).empty(); }, kEventDeadline);
  }
};

TEST_F(ScriptMovesStack, MovesAndSettingsGetKernelIndexesAndRequestsReachTheDataServer) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  PayloadMemory memory;
  ASSERT_TRUE(memory.attached());

  // The pendant's saved choice, user 2 and tool 1, written after the data
  // server sent its own frames at start: only the script's Cartesian move
  // puts them back in force. The plug-in reads the tables when it starts.
  ProjectFileChanges files;
  files.write("settings/coordinate/user.json", frameTable(2, "12.5,-7.25,3,15,0,0"));
  files.write("settings/coordinate/tool.json", frameTable(1, "1.5,0,40,-30,0,0"));
  files.write("settings/quillon/config.json", R"({"coordinate": {"user": 2, "tool": 1}})");

  ProcessResult r = runSrc0(
      "init(0)\n"
      "SetQueuedCmdStartExec()\n"
      "local a = MoveJ({joint = {0, 90, -50, 0}})\n"
      "local b = MoveJ({joint = {0, 90, -50, 0}})\n"
      "io.write('movej ', a, ' ', b, '\\n')\n"
      "io.write('current ', GetQueuedCmdCurrentIndex(), '\\n')\n"
      "io.write('settings ', Speed(30), ' ', CP(50), '\\n')\n"
      "io.write('gor ', GoR({0, 0, 0, 0}), '\\n')\n"
      "SetPayload(500)\n"
      "io.write('payload sent\\n')\n",
      zelor::test::kStartUpDeadline);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<long long> moves = valuesAfter(r.out, "movej");
  ASSERT_EQ(moves.size(), 2u) << r.out;
  EXPECT_GT(moves[0], 0);
  EXPECT_EQ(moves[1], moves[0] + 2) << "each move follows its own transition command";
  EXPECT_EQ(valuesAfter(r.out, "current").size(), 1u) << r.out;
  const std::vector<long long> settings = valuesAfter(r.out, "settings");
  ASSERT_EQ(settings.size(), 2u) << r.out;
  EXPECT_GT(settings[0], moves[1]);
  EXPECT_GT(settings[1], settings[0]);
  const std::vector<long long> gor = valuesAfter(r.out, "gor");
  ASSERT_EQ(gor.size(), 1u) << r.out;
  EXPECT_GT(gor[0], settings[1]);
  // The kernel takes the relative move, then the saved frames with their
  // tables' values; the joint moves before it re-selected none.
  const std::string gorLine = "Command OnPTPCmd ptpMode:8, queuedCmdIndex:" + std::to_string(gor[0]) + " ";
  const std::vector<std::string> reselected = {
      gorLine, "Command OnLocalParams::12.500 -7.250 3.000 15.000", "Command OnLocalParams user:2",
      "Command OnToolParams::1.500 0.000 40.000 -30.000", "Command OnToolParams tool:1"};
  EXPECT_TRUE(waitFor([&] { return missingInOrder(readFile(kHostLog), reselected).empty(); }, kEventDeadline))
      << "missing or out of order in the data server's log: " << missingInOrder(readFile(kHostLog), reselected);
  const std::string log = readFile(kHostLog);
  const std::size_t firstUser2 = log.find("Command OnLocalParams user:2");
  EXPECT_TRUE(firstUser2 == std::string::npos || firstUser2 > log.find(gorLine))
      << "user frame 2 selected before the relative move";
  EXPECT_NE(r.out.find("payload sent"), std::string::npos) << r.out;
  EXPECT_TRUE(requestCarriedOut(memory, "servo/payload request: index 0,")) << linesWith("servo/payload");
  float mass = 0;
  std::memcpy(&mass, memory.record().data() + 20, 4);
  EXPECT_EQ(mass, 0.5f);

  r = runSrc0("init(0)\nSetServoParam(3)\nio.write('servo sent\\n')\n", zelor::test::kStartUpDeadline);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("servo sent"), std::string::npos) << r.out;
  EXPECT_TRUE(requestCarriedOut(memory, "servo/payload request: index 3,")) << linesWith("servo/payload");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
