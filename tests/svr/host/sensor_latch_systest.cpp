// interface/listenSensor and readSensorEncoder against the real data server
// with the recording kernel: the sensor thread follows the configured input,
// latches the conveyor's encoder at the trigger edge once, starts once and
// stops; and the data server stops cleanly with a camera and the thread on.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/channel_watch.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";
constexpr const char* kEncoder123 = "0000f742";  // 123.5f
constexpr const char* kEncoder200 = "00404843";  // 200.25f

std::string sensorConveyor(int input, int triggerType) {
  return "{\"data_source\": 0, \"conveyor_index\": 0, \"conveyor_type\": 0, \"work_min\": 1, \"pick_max\": 2,"
         " \"work_max\": 3, \"encoder_channel\": 0, \"resolution\": 4, \"direction\": 0,"
         " \"sensor\": {\"communication_DI\": " +
         std::to_string(input) + ", \"trigger_type\": " + std::to_string(triggerType) +
         ", \"repeat_threshold\": 5, \"sensor_coord\": [0, 0, 0, 0, 0, 0]}}";
}

// The tracking file: a list of the conveyors.
std::string trackingFile(std::initializer_list<std::string> conveyors) {
  std::string text = "[";
  for (const std::string& c : conveyors) {
    if (text.size() > 1) text += ", ";
    text += c;
  }
  text += "]";
  return text;
}

std::string listen(const std::string& cmd, const std::string& index) {
  return "{\"cmd\":\"" + cmd + "\",\"conveyor_index\":" + index + "}";
}

class SensorLatch : public RecordingHost {
 protected:
  // The kernel answers the input level (id 137: index, count, level) and
  // the encoder (id 18) with these.
  void serve(int input, int level, const char* encoder) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x01%02x", input, level);
    control(std::string("reply 137 r ") + hex + "\nreply 18 r " + encoder + "\n");
  }
  int fifoCount(const std::string& text) {
    const std::string log = readWholeFile(kHostFifoLog);
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  double latched(int conveyor) {
    const HttpReply r = post("/interface/readSensorEncoder", "{\"conveyor_index\":" + std::to_string(conveyor) + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    return parseJson(r.body)["value"].asDouble();
  }
  // Waits until the thread sampled the input `n` more times.
  bool sampled(int n) {
    const std::size_t from = rec::loggedPackets(137).size();
    return pollUntil([&] { return rec::loggedPackets(137).size() >= from + static_cast<std::size_t>(n); },
                     kEventDeadline);
  }
  ProjectFiles files_;
  ChannelWatch log_{kChannel15};
};

TEST_F(SensorLatch, TriggerTypeZeroLatchesOnceOnTheRisingEdge) {
  files_.write("process/tracking.json", trackingFile({sensorConveyor(5, 0)}));
  start();
  serve(5, 0, kEncoder123);
  EXPECT_EQ(post("/interface/listenSensor", listen("start", "0")).body, kStatusTrue);
  EXPECT_TRUE(pollUntil(
      [&] {
        return fifoCount(
                   "start listenSensorProcess, io_index: 5, conveyorID: 0, "
                   "triggerValue: 1 ...") == 1;
      },
      kEventDeadline));
  EXPECT_TRUE(log_.waitFor("listenSensorProcess: DI[5] Level:0, conveyorID: 0, old IOLevel: -1", kEventDeadline));
  EXPECT_GE(log_.count("set conveyor[0] SensorIO : 5"), 1);
  EXPECT_GE(log_.count("set ConveyorSize : 1"), 1);
  ASSERT_FALSE(rec::loggedPackets(137).empty());
  EXPECT_EQ(rec::loggedPackets(137).back().params.at(0), 5);
  EXPECT_EQ(latched(0), 0.0);

  // A second start starts no second thread.
  EXPECT_EQ(post("/interface/listenSensor", listen("start", "0")).body, kStatusTrue);
  EXPECT_TRUE(staysFalse([&] { return fifoCount("start listenSensorProcess") > 1; }, 300ms));

  serve(5, 1, kEncoder123);
  EXPECT_TRUE(log_.waitFor("listenSensorProcess: get conveyorID[0] EncoderValue : 123.500000", kEventDeadline));
  EXPECT_EQ(post("/interface/readSensorEncoder", "{\"conveyor_index\":0}").body, "{\n   \"value\" : 123.5\n}\n");
  // The level stays at the trigger level: no new latch.
  serve(5, 1, kEncoder200);
  ASSERT_TRUE(sampled(3));
  EXPECT_EQ(log_.count("EncoderValue"), 1);
  // The falling edge is no trigger.
  serve(5, 0, kEncoder200);
  EXPECT_TRUE(log_.waitFor("listenSensorProcess: DI[5] Level:0, conveyorID: 0, old IOLevel: 1", kEventDeadline));
  EXPECT_EQ(latched(0), 123.5);

  // Stop: the thread ends and samples no more.
  EXPECT_EQ(post("/interface/listenSensor", listen("stop", "0")).body, kStatusTrue);
  EXPECT_TRUE(pollUntil([&] { return fifoCount("EXIT listenSensorProcess ...") == 1; }, kEventDeadline));
  const std::size_t samples = rec::loggedPackets(137).size();
  EXPECT_TRUE(staysFalse([&] { return rec::loggedPackets(137).size() > samples; }, 200ms));
  // A stop when not listening does nothing; a start after it starts again.
  EXPECT_EQ(post("/interface/listenSensor", listen("stop", "0")).body, kStatusTrue);
  // A command that is neither is refused.
  EXPECT_EQ(post("/interface/listenSensor", listen("pause", "0")).status, 500);
  EXPECT_TRUE(staysFalse([&] { return fifoCount("EXIT listenSensorProcess") > 1; }, 200ms));
  EXPECT_EQ(fifoCount("start listenSensorProcess"), 1);
  stop();
}

TEST_F(SensorLatch, TriggerTypeOneLatchesAtOnceWhenLowAndOnEachFallingEdge) {
  files_.write("process/tracking.json", trackingFile({sensorConveyor(5, 0), sensorConveyor(6, 1)}));
  start();
  serve(6, 0, kEncoder123);
  EXPECT_EQ(post("/interface/listenSensor", listen("start", "1")).body, kStatusTrue);
  EXPECT_TRUE(
      pollUntil([&] { return fifoCount("io_index: 6, conveyorID: 1, triggerValue: 0 ...") == 1; }, kEventDeadline));
  // Already at the trigger level: latched with the first sample.
  EXPECT_TRUE(log_.waitFor("listenSensorProcess: get conveyorID[1] EncoderValue : 123.500000", kEventDeadline));
  EXPECT_EQ(latched(1), 123.5);
  EXPECT_EQ(latched(0), 0.0);

  serve(6, 1, kEncoder200);
  EXPECT_TRUE(log_.waitFor("listenSensorProcess: DI[6] Level:1, conveyorID: 1, old IOLevel: 0", kEventDeadline));
  EXPECT_EQ(latched(1), 123.5);
  serve(6, 0, kEncoder200);
  EXPECT_TRUE(log_.waitFor("listenSensorProcess: get conveyorID[1] EncoderValue : 200.250000", kEventDeadline));
  EXPECT_EQ(latched(1), 200.25);
  EXPECT_EQ(post("/interface/listenSensor", listen("stop", "1")).body, kStatusTrue);
  EXPECT_TRUE(pollUntil([&] { return fifoCount("EXIT listenSensorProcess ...") == 1; }, kEventDeadline));
  stop();
}

TEST_F(SensorLatch, ConveyorsOutsideTheThreeTrackedAreRefused) {
  files_.write("process/tracking.json", trackingFile({sensorConveyor(5, 0)}));
  start();
  for (const std::string index : {"7", "3", "-1", "\"0\"", "0.5"}) {
    EXPECT_EQ(post("/interface/readSensorEncoder", "{\"conveyor_index\":" + index + "}").status, 500) << index;
    EXPECT_EQ(post("/interface/listenSensor", listen("start", index)).status, 500) << index;
  }
  EXPECT_EQ(post("/interface/listenSensor", "{\"cmd\":\"start\"}").status, 500);
  EXPECT_EQ(post("/interface/listenSensor", "").status, 500);
  EXPECT_TRUE(staysFalse([&] { return fifoCount("start listenSensorProcess") > 0; }, 200ms));
  for (const char* path : {"/interface/readSensorEncoder", "/interface/listenSensor"}) {
    const HttpReply r = get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, kStatusFalse) << path;
  }
  stop();
}

TEST_F(SensorLatch, TheHostStopsWithACameraConnectedAndTheSensorThreadRunning) {
  files_.write("process/tracking.json", trackingFile({sensorConveyor(5, 0)}));
  start();
  serve(5, 0, kEncoder123);
  EXPECT_EQ(post("/interface/listenSensor", listen("start", "0")).body, kStatusTrue);
  ASSERT_TRUE(log_.waitFor("listenSensorProcess: DI[5] Level:0", kEventDeadline));
  int camera = -1;
  ASSERT_TRUE(pollUntil([&] { return (camera = connectLoopback(8080)) >= 0; }, kEventDeadline));
  ASSERT_TRUE(pollUntil([&] { return fifoCount("client ip=127.0.0.1") == 1; }, kEventDeadline));

  const std::size_t before = readWholeFile(kHostFifoLog).size();
  // The release (RTSReleaseRobot) and the host's exit; a hang is killed.
  const int status = host_->stop(SIGTERM, zelor::test::kStopDeadline);
  host_.reset();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << readWholeFile(kHostErr) << readWholeFile(kHostFifoLog);
  // The release follows the host's last cycle: once it has begun, its stops
  // wait for no reply that no cycle will give. (An exchange may time out
  // between the last cycle and the release.)
  const std::string log = readWholeFile(kHostFifoLog).substr(before);
  const std::size_t begun = log.find("Quillon stopping client...");
  ASSERT_NE(begun, std::string::npos) << log;
  const std::string release = log.substr(begun);
  EXPECT_NE(release.find("Quillon stopped"), std::string::npos) << release;
  EXPECT_EQ(release.find("Package timeout"), std::string::npos) << release;
  close(camera);
}

}  // namespace ZELOR_TEST_UNIT
