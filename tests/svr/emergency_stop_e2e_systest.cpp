// An emergency stop on the whole stack stops a moving arm whatever the data
// port's event loop is doing: each road (the text command, the host's stop
// input, the panel route) while a pendant read waits on a FIFO put where the
// route's file belongs.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "sim/plc_host/host_records.h"
#include "tests/svr/support/host_observers.h"
#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr key_t kHostKey = 0x5A30;
constexpr const char* kHeldRoute = "/process/pallet/matrixParams";
constexpr const char* kHeldFile = "process/pallet/matrixParams.json";
// The issue's bound: a still arm within 0.5 s of the stop.
constexpr auto kStillBound = 500ms;
// A stop that has not come by then will not come.
constexpr auto kWatchBound = 5s;
// Joints that move less than this for 300 ms stand still.
constexpr double kStillTolerance = 0.001;
constexpr auto kStillFor = 300ms;

enum class Road { TextCommand, HostStopInput, Panel };

struct RoadCase {
  Road road;
  const char* name;
};

std::string caseName(const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; }
void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

// A pendant's read of a route whose file is a FIFO; the connection stays
// open, unread, for the whole test.
class HeldRead {
 public:
  HeldRead() : fifo_(std::string(zelor::paths::kProjectDir) + "/" + kHeldFile) {
    std::rename(fifo_.c_str(), (fifo_ + ".kept").c_str());
    made_ = mkfifo(fifo_.c_str(), 0600) == 0;
    fd_ = connectLoopback(kDataPort);
    const std::string request =
        std::string("GET ") + kHeldRoute + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    sent_ =
        fd_ >= 0 && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ~HeldRead() {
    if (fd_ >= 0) close(fd_);
    // A reader still opening the FIFO is let go with an empty file.
    const int writer = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    unlink(fifo_.c_str());
    std::rename((fifo_ + ".kept").c_str(), fifo_.c_str());
  }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;
  bool ready() const { return made_ && sent_; }

 private:
  std::string fifo_;
  bool made_ = false;
  bool sent_ = false;
  int fd_ = -1;
};

class EmergencyStopRoads : public WholeStack, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(EmergencyStopRoads, StopsTheArmWhileAReadHoldsTheDataPort) {
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");
  ASSERT_EQ(command(29999, "SpeedFactor(5)", "0,{},SpeedFactor(5);", kEventDeadline), "0,{},SpeedFactor(5);");

  const Four start = feedback_->pose();
  const Four target = {start[0] - 150, start[1] + 150, start[2] - 50, start[3] + 90};
  const std::string line = movJ(target);
  ASSERT_EQ(command(30003, line, "0,{}," + line + ";", kEventDeadline), "0,{}," + line + ";");
  ASSERT_TRUE(waitFor([&] { return !near(feedback_->pose(), start, 0.5); }, kEventDeadline)) << "the move never started";

  HeldRead held;
  ASSERT_TRUE(held.ready());

  const auto requested = Clock::now();
  switch (GetParam().road) {
    case Road::TextCommand:
      EXPECT_EQ(command(29999, "EmergencyStop()", "0,{},EmergencyStop();", kEventDeadline),
                "0,{},EmergencyStop();");
      break;
    case Road::HostStopInput:
      ASSERT_TRUE(setHostStopInput(kHostKey, kStopInputAsserted));
      break;
    case Road::Panel:
      EXPECT_EQ(httpRequest(kDataPort, "POST", "/panel/emergencyStop", R"({"value":true})", 5000).status, 200);
      break;
  }
  const auto answered = Clock::now();
  // A stop that never came reads as a move now.
  const auto moved = lastJointMove(kStillFor, kWatchBound, kStillTolerance).value_or(Clock::now());
  const auto toStill = std::chrono::duration_cast<std::chrono::milliseconds>(moved - requested);
  std::printf(
      "%s: answered after %lld ms, arm still %lld ms after the request\n", GetParam().name,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered - requested).count()),
      static_cast<long long>(toStill.count()));
  EXPECT_LE(moved - answered, kStillBound) << "the arm moved on for " << toStill.count() << " ms after the stop";
  EXPECT_FALSE(near(feedback_->pose(), target, 0.5)) << "the move ran to its target";
}

INSTANTIATE_TEST_SUITE_P(Roads, EmergencyStopRoads,
                         ::testing::Values(RoadCase{Road::TextCommand, "TextCommand"},
                                           RoadCase{Road::HostStopInput, "HostStopInput"},
                                           RoadCase{Road::Panel, "Panel"}),
                         caseName);

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
