// A robot program's moves and motion settings on the whole stack: Debian's
// lua5.3 with the built plug-in sends them through the data server into the
// motion kernel's queue; its payload and servo requests reach the data server
// through the request memory.
#include <string>

#include "../modules/support/payload_memory.h"
#include "../plugin/support/lua_run.h"
#include "support/whole_stack.h"

namespace zelor::test {
namespace {

// "label v1 v2 ..." of the script's output, as numbers.
std::vector<long long> valuesAfter(const std::string& out, const std::string& label) {
  std::vector<long long> values;
  const std::size_t at = out.find(label + " ");
  if (at == std::string::npos) return values;
  const std::size_t end = out.find('\n', at);
  std::string rest = out.substr(at + label.size() + 1, end - at - label.size() - 1);
  char* p = rest.data();
  while (*p != '\0') {
    char* next = nullptr;
    const long long v = std::strtoll(p, &next, 10);
    if (next == p) break;
    values.push_back(v);
    p = next;
  }
  return values;
}

class ScriptMovesStack : public WholeStack {
 protected:
  bool requestCarriedOut(const PayloadMemory& memory, const std::string& line) {
    return waitFor([&] { return memory.record()[4] == 0 && !linesWith(line).empty(); }, 3s);
  }
};

TEST_F(ScriptMovesStack, MovesAndSettingsGetKernelIndexesAndRequestsReachTheDataServer) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  PayloadMemory memory;
  ASSERT_TRUE(memory.attached());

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
      60s);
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
  EXPECT_NE(r.out.find("payload sent"), std::string::npos) << r.out;
  EXPECT_TRUE(requestCarriedOut(memory, "servo/payload request: index 0,")) << linesWith("servo/payload");
  float mass = 0;
  std::memcpy(&mass, memory.record().data() + 20, 4);
  EXPECT_EQ(mass, 0.5f);

  r = runSrc0("init(0)\nSetServoParam(3)\nio.write('servo sent\\n')\n", 60s);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("servo sent"), std::string::npos) << r.out;
  EXPECT_TRUE(requestCarriedOut(memory, "servo/payload request: index 3,")) << linesWith("servo/payload");
}

}  // namespace
}  // namespace zelor::test
