// A robot program's digital I/O on the whole stack: Debian's lua5.3 with the
// built plug-in sets outputs and reads inputs through the data server and the
// motion kernel; the test watches the outputs and sets the inputs in the
// stand-in host's images, and sees a bad level reach the data server's alarms.
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/clients/http_client.h"
#include "tests/plugin/support/lua_run.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/script_output.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr key_t kHostKey = 0x5A30;  // the key WholeStack starts its host with

// DI(address) until it reads `level`, for at most about three seconds: the
// host hands the input image to the kernel once per cycle.
constexpr const char* kSettledInput =
    "local function settled(address, level)\n"
    "  local deadline = os.time() + 3\n"
    "  local v = DI(address)\n"
    "  while v ~= level and os.time() < deadline do v = DI(address) end\n"
    "  return v\n"
    "end\n";

class ScriptIoStack : public WholeStack {
 protected:
  // Output n (from 1) in the host's output image.
  std::uint8_t output(int n) { return std::atomic_ref<std::uint8_t>(records_.get().dout[n - 1]).load(); }
  void setInput(int n, std::uint8_t level) { std::atomic_ref<std::uint8_t>(records_.get().di[n - 1]).store(level); }

  HostRecordsView records_{kHostKey};
};

TEST_F(ScriptIoStack, OutputsAndInputsReachTheHostImagesAndABadLevelRaisesItsAlarm) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  for (const int n : {1, 2, 5, 6}) ASSERT_EQ(output(n), 0) << "output " << n << " before the script";
  setInput(1, 1);
  setInput(3, 1);

  ProcessResult r = runSrc0(std::string("init(0)\n") + kSettledInput +
                                "io.write('execute ', select('#', DOExecute(1, 1)), '\\n')\n"
                                "io.write('queued ', DO(2, 1), '\\n')\n"
                                "DOGroup({5, 1, 0}, {6, true, false})\n"
                                "io.write('inputs ', settled(1, 1), ' ', DI(2), ' ', settled(3, 1), '\\n')\n",
                            zelor::test::kStartUpDeadline);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(valuesAfter(r.out, "execute"), std::vector<long long>{0}) << "DOExecute returns nothing\n" << r.out;
  EXPECT_TRUE(waitFor([&] { return output(1) == 1; }, kEventDeadline)) << "DOExecute(1, 1) did not set output 1";
  EXPECT_TRUE(waitFor([&] { return output(5) == 1 && output(6) == 1; }, kEventDeadline))
      << "the group's outputs, not queued: " << int(output(5)) << " " << int(output(6));
  const std::vector<long long> queued = valuesAfter(r.out, "queued");
  ASSERT_EQ(queued.size(), 1u) << r.out << r.err;
  EXPECT_GT(queued[0], 0) << "DO(2, 1) returns the kernel's queue index";
  EXPECT_EQ(valuesAfter(r.out, "inputs"), (std::vector<long long>{1, 0, 1})) << r.out;
  EXPECT_EQ(output(2), 0) << "the queued output was set before the queue ran";

  // Input 1 low again, and the queue started: the queued output follows.
  setInput(1, 0);
  r = runSrc0(std::string("init(0)\n") + kSettledInput +
                  "SetQueuedCmdStartExec()\n"
                  "io.write('inputs ', settled(1, 0), ' ', DI(3), '\\n')\n",
              zelor::test::kStartUpDeadline);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(valuesAfter(r.out, "inputs"), (std::vector<long long>{0, 1})) << r.out;
  EXPECT_TRUE(waitFor([&] { return output(2) == 1; }, kEventDeadline))
      << "DO(2, 1) did not set output 2 from the queue";

  // The data server reads the script-alarm slot once the hardware flag is
  // off; an alarm stops the running script through the message router.
  ASSERT_EQ(httpRequest(kDataPort, "POST", "/interface/hardware", "{\"enable\": false}").status, 200);
  r = runSrc0(
      "init(0)\n"
      "local ok = pcall(DO, 1, 2)\n"
      "io.write('bad level ', tostring(ok), '\\n')\n"
      "io.stdout:flush()\n"
      "local deadline = os.time() + 20\n"
      "while os.time() < deadline do Sleep(20) end\n"
      "io.write('not stopped\\n')\n",
      zelor::test::kStartUpDeadline);
  EXPECT_TRUE(channel15_.waitForLine("GET ALARMS: alarm ID: 32770", kEventDeadline)) << linesWith("ALARMS");
  EXPECT_TRUE(r.signal == SIGUSR1 || r.signal == SIGKILL)
      << "the alarm did not stop the script: exit " << r.exitCode << " signal " << r.signal << "\n"
      << r.out << r.err;
  EXPECT_EQ(r.out.find("bad level true"), std::string::npos) << r.out;
  EXPECT_EQ(output(1), 1) << "the refused DO changed output 1";
}

// The pendant's input simulation holds while it is on; back in mode 0 the
// program reads the host's own input again, whatever was simulated.
TEST_F(ScriptIoStack, AnInputBackFromSimulationReadsTheHostsInput) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  setInput(5, 0);
  const auto post = [](const std::string& path, const std::string& body) {
    return httpRequest(kDataPort, "POST", path, body).body;
  };
  const auto readInput = [&](int level) {
    const ProcessResult r = runSrc0(std::string("init(0)\n") + kSettledInput +
                                        "io.write('input ', settled(5, " + std::to_string(level) + "), '\\n')\n",
                                    zelor::test::kStartUpDeadline);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<long long> v = valuesAfter(r.out, "input");
    return v.size() == 1 ? v[0] : -1;
  };
  constexpr const char* kTrue = R"({"status":"true"})";

  ASSERT_EQ(post("/interface/setDIMode", R"({"index":4,"mode":1})"), kTrue);
  ASSERT_EQ(post("/interface/setDIValue", R"({"index":4,"value":1})"), kTrue);
  EXPECT_EQ(readInput(1), 1) << "the simulated level";
  ASSERT_EQ(post("/interface/setDIMode", R"({"index":4,"mode":0})"), kTrue);
  EXPECT_EQ(readInput(0), 0) << "the simulated level stayed after the switch back";
  setInput(5, 1);
  EXPECT_EQ(readInput(1), 1) << "the host's input";
  setInput(5, 0);
  EXPECT_EQ(readInput(0), 0) << "the host's input";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
