// A faulted or vanished slide rail on the whole stack, with the rail switched
// on in the project. Garbage on the rail's serial line raises the rail's
// communication alarm (20482): SyncAll never answers that as success,
// GetErrorID lists the alarm once, and ClearError clears it. A driver killed
// while the rail moves leaves the pendant's exchange without a position,
// never with a 0 the driver did not report, and SyncAll answers -1. A move
// waited for on a frozen drive ends with -1 while the drive is still frozen,
// and once the drive answers again a clear brings the rail back.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "tests/svr/support/slide_rail.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr const char* kRailAlarm = "20482";

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Random bytes written onto the rail's line beside the driver's requests, as
// a second talker on the bus would, until stopped.
class BusNoise {
 public:
  explicit BusNoise(const std::string& device) : fd_(open(("/dev/" + device).c_str(), O_WRONLY | O_NOCTTY)) {
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      std::mt19937 random(115);
      std::vector<unsigned char> bytes(64);
      while (!stop_) {
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        if (write(fd_, bytes.data(), bytes.size()) < 0) break;
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~BusNoise() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  BusNoise(const BusNoise&) = delete;
  BusNoise& operator=(const BusNoise&) = delete;

  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SlideRailFault : public SlideRailStack {
 protected:
  // The stack, the rail online and switched on in the project, the robot
  // enabled.
  void startWithRail() {
    ASSERT_NO_FATAL_FAILURE(start("0,-90,-50,0"));
    rail_ = std::make_unique<SlideRail>();
    ASSERT_NO_FATAL_FAILURE(rail_->start());
    SlideRail::putMarker();
    ASSERT_TRUE(waitFor([&] { return ask(30003, "MovJExt(0)", 20s) == "0,{},MovJExt(0);"; }, 30s, 100ms))
        << explain();
    const HttpReply on =
        httpRequest(kDataPort, "POST", "/process/auxJoint/switch", R"({"auxJoint":true,"addPoints":false})", kEventMs);
    ASSERT_EQ(on.status, 200) << on.body;
    ASSERT_EQ(ask(29999, "EnableRobot()", 25s), "0,{},EnableRobot();") << errorIds();
    ASSERT_TRUE(waitFor([&] { return rail_->enabled(); }, 15s)) << explain();
  }

  // The rail on its way: the move is taken and the rail seen past `past`.
  void moveRail(int target, double past) {
    const std::string line = "MovJExt(" + std::to_string(target) + ",SpeedE=20)";
    ASSERT_EQ(ask(30003, line, 20s), "0,{}," + line + ";") << explain();
    ASSERT_TRUE(waitFor(
        [&] {
          const double at = rail_->position();
          return target > past ? at > past : at < past;
        },
        kEventDeadline))
        << explain();
  }

  // GetErrorID's reply on the held 29999 connection (the port serves one
  // client at a time).
  std::string errorIds() { return ask(29999, "GetErrorID()", 20s); }

  // The rail unchanged for half a second.
  bool railAtRest() {
    double last = rail_->position();
    auto since = Clock::now();
    return waitFor(
        [&] {
          const double now = rail_->position();
          if (std::fabs(now - last) > kArrived) {
            last = now;
            since = Clock::now();
          }
          return Clock::now() - since >= 500ms;
        },
        60s, 20ms);
  }
};

// Round after round (the clear raced the rail's stale status): the fault is
// never answered as success, listed once, and cleared by ClearError.
TEST_F(SlideRailFault, GarbageOnTheRailsBusIsAnAlarmThatSyncAllReportsAndClearErrorClears) {
  ASSERT_NO_FATAL_FAILURE(startWithRail());
  const struct {
    int target;
    double past;
  } rounds[] = {{300, 20.0}, {0, 280.0}, {300, 20.0}, {0, 280.0}};
  for (const auto& round : rounds) {
    SCOPED_TRACE("MovJExt to " + std::to_string(round.target));
    ASSERT_NO_FATAL_FAILURE(moveRail(round.target, round.past));
    {
      BusNoise noise(rail_->device());
      ASSERT_TRUE(noise.ok()) << "cannot open /dev/" << rail_->device();
      ASSERT_TRUE(waitFor([&] { return errorIds().find(kRailAlarm) != std::string::npos; }, kEventDeadline))
          << "no rail alarm under bus garbage: " << errorIds() << explain();
    }
    // The alarm stays raised until it is cleared: the rail has not
    // finished as asked.
    EXPECT_EQ(ask(29999, "SyncAll()", 60s), "-1,{},SyncAll();") << errorIds() << explain();
    const std::string listed = errorIds();
    EXPECT_EQ(occurrences(listed, kRailAlarm), 1u) << "each alarm is listed once:\n" << listed;

    ASSERT_TRUE(railAtRest()) << explain();
    EXPECT_EQ(ask(29999, "ClearError()", 30s), "0,{},ClearError();") << errorIds() << explain();
    EXPECT_TRUE(staysFalse([&] { return robotMode() == 9; }, 1500ms))
        << "the rail's alarm came back after ClearError: " << errorIds() << explain();
    EXPECT_EQ(errorIds().find(kRailAlarm), std::string::npos) << errorIds();
  }
  // With nothing wrong, SyncAll waits for the rail and answers success.
  const std::string line = "MovJExt(100,SpeedE=20)";
  ASSERT_EQ(ask(30003, line, 20s), "0,{}," + line + ";") << explain();
  EXPECT_EQ(ask(29999, "SyncAll()", 60s), "0,{},SyncAll();") << errorIds() << explain();
  EXPECT_NEAR(rail_->position(), 100.0, kArrived) << explain();
}

// The pendant's view of the rail while and after its driver dies mid-move.
TEST_F(SlideRailFault, ADeadDriversPositionIsNeverShownAsZero) {
  ASSERT_NO_FATAL_FAILURE(startWithRail());
  ASSERT_NO_FATAL_FAILURE(moveRail(300, 40.0));
  const double lastSeen = rail_->position();
  rail_->killDriver();

  int answered = 0;
  std::string wrong;
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until) {
    const HttpReply reply = httpRequest(kDataPort, "GET", "/protocol/exchange", "", kEventMs);
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (reply.status != 200 || !doc.IsObject() || !doc.HasMember("controlMode")) continue;
    ++answered;
    if (!doc.HasMember("auxJoint")) continue;
    const rapidjson::Value& aux = doc["auxJoint"];
    if (!aux.IsArray() || aux.Empty() || !aux[0].IsNumber() || aux[0].GetDouble() < lastSeen - kArrived) {
      wrong = reply.body;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(answered, 0) << "the exchange never answered";
  EXPECT_TRUE(wrong.empty()) << "a position the driver did not report (it was at " << lastSeen << "):\n" << wrong;
  // The rail cannot have finished: its driver is gone.
  EXPECT_EQ(ask(29999, "SyncAll()", 60s), "-1,{},SyncAll();") << errorIds();
}

TEST_F(SlideRailFault, AWaitedMoveOnAFrozenDriveEndsAndAClearBringsTheRailBack) {
  ASSERT_NO_FATAL_FAILURE(startWithRail());
  // The drive freezes while the rail is on its way to a target it waits for.
  const std::string line = "MovJExt(300,SpeedE=10,Sync=1)";
  ASSERT_TRUE(post(30003, line));
  ASSERT_TRUE(waitFor([&] { return rail_->position() > 20.0; }, kEventDeadline)) << explain();
  rail_->freezeDrive();
  const auto frozen = Clock::now();
  // Answered, as a failure, within the wait's stall limit (10 s) and margin
  // for a loaded machine, and while the drive is still frozen.
  const std::string got = answer(30003, 45s);
  const auto answered = Clock::now();
  EXPECT_EQ(got, "-1,{}," + line + ";") << explain();
  // The port serves the next command while the drive stays frozen.
  EXPECT_EQ(ask(30003, "Wait(1)", 20s), "0,{},Wait(1);") << explain();
  std::printf("[frozen drive] MovJExt answered %lld ms after the freeze\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered - frozen).count()));
  std::this_thread::sleep_for(15s);  // a freeze longer than the driver's reads wait
  rail_->thawDrive();

  // Once the line answers again, a clear brings the rail back.
  ASSERT_TRUE(waitFor(
      [&] {
        if (ask(29999, "ClearError()", 30s) != "0,{},ClearError();") return false;
        const auto s = rail_->status();
        return s && s->alarmFlags == 0;
      },
      60s, 500ms))
      << "the rail never recovered from the freeze: " << errorIds() << explain();
  ASSERT_EQ(ask(29999, "EnableRobot()", 25s), "0,{},EnableRobot();") << errorIds();
  ASSERT_TRUE(waitFor([&] { return rail_->enabled(); }, 15s)) << explain();
  const std::string back = "MovJExt(100,Sync=1)";
  EXPECT_EQ(ask(30003, back, 60s), "0,{}," + back + ";") << errorIds() << explain();
  EXPECT_NEAR(rail_->position(), 100.0, kArrived) << explain();
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
