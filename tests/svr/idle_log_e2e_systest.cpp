// The whole stack left idle: its log stays small, and a clean start says
// nothing that reads as an error.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/svr/support/whole_stack.h"
#include "tests/harness/wait_for.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

off_t fileSize(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_size : 0;
}

class IdleStack : public WholeStack {};

// The kernel's report of a cycle that overran (the host held its thread
// back): the cycle's stage stamps, different each time. A loaded test machine
// makes them now and then; they are not what an idle controller repeats.
bool overrunReport(const std::string& line) {
  static const std::regex report(R"(\] (elapsed( ERR_ALGS_TIMEOUT|\[[0-9]+\] )|input:0x))");
  return std::regex_search(line, report);
}

struct Growth {
  off_t idle = 0;     // bytes of every other line
  off_t overrun = 0;  // bytes of overrun reports
};

Growth growthSince(off_t before) {
  const std::string log = readFile(kHostLog);
  Growth g;
  std::istringstream in(log.substr(std::min(static_cast<std::size_t>(before), log.size())));
  for (std::string line; std::getline(in, line);)
    (overrunReport(line) ? g.overrun : g.idle) += static_cast<off_t>(line.size() + 1);
  return g;
}

// An idle controller writes under 2 KB/s to the data server's log, measured
// over a minute: identical lines repeated every cycle are counted, not
// written again.
TEST_F(IdleStack, LogGrowsUnderTwoKilobytesPerSecond) {
  ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
  constexpr off_t kBudget = 2048 * 60;
  const off_t before = fileSize(kHostLog);
  const bool withinBudget =
      staysFalse([&] { return growthSince(before).idle >= kBudget; }, std::chrono::seconds(60), 1s);
  const Growth grown = growthSince(before);
  // On failure, the lines the minute added (their head).
  const std::string log = readFile(kHostLog);
  EXPECT_TRUE(withinBudget) << grown.idle << " bytes in 60 s, and " << grown.overrun
                            << " of overrun reports\n"
                            << log.substr(std::min(static_cast<std::size_t>(before), log.size()), 20000);
  // The start-up lines are still there.
  EXPECT_NE(log.find("Quillon started"), std::string::npos);
}

// Lines of a clean start that read as errors and are none, as docs/running.md
// lists them under "What a clean start prints".
bool explained(const std::string& line) {
  static const std::regex kExplained[] = {
      // The remote-I/O master's fixed line for a configuration with no
      // slave, which the next line explains in plain words.
      std::regex(R"(^LoadModbusTCPConf err !!!!\.$)"),
      // The default project names no program for a Modbus project number.
      std::regex(R"(modbusctrl project\[[0-9]+\] is invalid\s*$)"),
      // The version file is made at the first start.
      std::regex(R"(\[readJsonFile\] can not open /zelor/userdata/project/properties/versionInfo\.json!+\s*$)"),
      // The default project has no stop-mode file.
      std::regex(R"(\[loadStopConf\], file: /zelor/userdata/project/settings/function/stopMode\.json no exist\s*$)"),
      // brevan's look at the script channel met the data server writing it;
      // the next look reads it.
      std::regex(R"(\[TryLockForRead\], lock_num: -1, writting\s*$)"),
      std::regex(R"(\[Segment::AcquireBlockToRead\] index:\[[0-9]+\], fail times:[0-9]+ >+\s*$)"),
      // The remote control's input channels that have no input (every one
      // under "tcp"), each every 2 minutes.
      std::regex(R"(\[CaptureStatus#[0-9]+\] channel .* src is a nullptr\s*$)"),
  };
  if (overrunReport(line)) return true;
  return std::any_of(std::begin(kExplained), std::end(kExplained),
                     [&](const std::regex& e) { return std::regex_search(line, e); });
}

// Lines that read as errors, less those explained.
std::string errorLines(const std::string& text) {
  static const std::regex error(
      R"((\[ERROR\||\[CRTCL\||error|err !|err_|fail|can't|cannot|can not|couldn't|nonexistent|no such file|not found|)"
      R"(no exist|invalid|nullptr|timeout))",
      std::regex::icase);
  std::string found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, error) && !explained(line)) found += line + "\n";
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(IdleStack, ACleanStartPrintsNoErrorLine) {
  ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
  // The start-up is over once the state snapshot feeds 30004 (start() waited
  // for it); the first lines of the remote control and the I/O master come
  // before that.
  EXPECT_EQ(errorLines(readFile(kHostLog)), "");
  EXPECT_EQ(errorLines(readFile(kStackHostErr)), "");
  EXPECT_EQ(errorLines(brevan_->originalStdout()), "");
  EXPECT_EQ(errorLines(joined(channel15_.lines())), "");
  // What the machine lacks is said once, in plain words.
  const std::string noPort = "RS-232 loop-back: this machine has no serial port /dev/ttymxc4";
  // The loop-back service's thread says it in its own time.
  EXPECT_TRUE(waitFor([&] { return readFile(kHostLog).find(noPort) != std::string::npos; }, 10s));
  const std::string log = readFile(kHostLog);
  const std::size_t at = log.find(noPort);
  EXPECT_NE(at, std::string::npos) << log.substr(0, 5000);
  EXPECT_EQ(log.find(noPort, at + 1), std::string::npos);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
