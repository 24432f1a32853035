// The power thread in the PLC-runtime stand-in: the power input is the
// wrapper's plain file /sys/class/gpio/gpio203/value, the killall and reboot
// stand-ins log into the host-tools log.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/channel_watch.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

constexpr const char* kPowerValue = "/sys/class/gpio/gpio203/value";
constexpr const char* kRebootOutput = "/sys/class/gpio/gpio101/value";

std::string toolsLogPath() {
  const char* path = std::getenv("ZELOR_HOST_TOOLS_LOG");
  return path != nullptr ? path : "/tmp/host_tools.log";
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class PowerLoss : public RecordingHost {
 protected:
  void SetUp() override {
    RecordingHost::SetUp();
    unlink(toolsLogPath().c_str());
    unlink(runTimeFile().c_str());
  }
  void TearDown() override {
    RecordingHost::TearDown();
    setPower("1\n");
    unlink(toolsLogPath().c_str());
    unlink(runTimeFile().c_str());
  }
  static std::string runTimeFile() { return std::string(zelor::paths::kRoot) + "/runTimeInfo.bin"; }
  // Rewritten in place, as the kernel's value file changes.
  static void setPower(const std::string& value) { std::ofstream(kPowerValue, std::ios::trunc) << value; }
  static int tools(const std::string& line) { return countOf(readWholeFile(toolsLogPath()), line); }
  static long runTimeBytes() {
    struct stat st {};
    return stat(runTimeFile().c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }

  ChannelWatch watch_{kChannel15};
};

TEST_F(PowerLoss, ALowInputSavesTheWorkTimeAndRebootsOncePerLoss) {
  start();
  // The input exported as the thread starts; high: nothing.
  EXPECT_TRUE(waitFor([] { return readWholeFile("/sys/class/gpio/export").find("203") != std::string::npos; },
                      kStartUpDeadline));
  EXPECT_EQ(readWholeFile("/sys/class/gpio/gpio203/direction"), "in\n");
  EXPECT_TRUE(staysFalse([] { return tools("killall") + tools("reboot") > 0; }, 500ms));
  EXPECT_EQ(runTimeBytes(), -1);

  setPower("0\n");
  EXPECT_TRUE(waitFor([] { return tools("killall -10 lua") == 1 && tools("reboot") == 1; }, kEventDeadline))
      << readWholeFile(toolsLogPath());
  EXPECT_TRUE(watch_.waitFor("power off!!!", kEventDeadline));
  EXPECT_EQ(runTimeBytes(), 8);
  EXPECT_EQ(readWholeFile(kRebootOutput), "0\n");
  // Still low: acted on once.
  EXPECT_TRUE(staysFalse([] { return tools("reboot") > 1; }, 500ms));
  EXPECT_EQ(watch_.count("power off!!!"), 1);

  // Power back, then lost again: a second reboot.
  setPower("1\n");
  EXPECT_TRUE(watch_.waitFor("power is back", kEventDeadline));
  setPower("0\n");
  EXPECT_TRUE(waitFor([] { return tools("reboot") == 2; }, kEventDeadline)) << readWholeFile(toolsLogPath());
  EXPECT_EQ(tools("killall -10 lua"), 2);
  stop();
}

TEST_F(PowerLoss, WithoutAValueFileNothingRebootsAndTheFailureIsLoggedOnce) {
  ASSERT_EQ(unlink(kPowerValue), 0);
  start();
  EXPECT_TRUE(watch_.waitFor("power detect: cannot open " + std::string(kPowerValue), 15s));
  EXPECT_TRUE(staysFalse([] { return tools("killall") + tools("reboot") > 0; }, 1s));
  EXPECT_EQ(watch_.count("power detect:"), 1);
  EXPECT_EQ(runTimeBytes(), -1);

  // Tried again: an empty file is no value either, a low one is read.
  setPower("");
  EXPECT_TRUE(staysFalse([] { return tools("reboot") > 0; }, 300ms));
  EXPECT_EQ(watch_.count("power detect:"), 1) << "the same failing streak";
  setPower("0\n");
  EXPECT_TRUE(waitFor([] { return tools("reboot") == 1; }, kEventDeadline)) << readWholeFile(toolsLogPath());
  stop();
}

}  // namespace ZELOR_TEST_UNIT
