#pragma once

// The whole stack from the default project: the PLC-runtime stand-in with the
// real data server, the motion kernel and the simulated drives, beside the
// real control program, and a client of 29999, 30003 and 30004.
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "built_paths.h"
#include "install_paths.h"
#include "lib/common/ipc/real_time_data.h"
#include "lib/common/ipc/robot_map.h"
#include "tests/clients/feedback_client.h"
#include "tests/clients/http_client.h"
#include "tests/harness/process.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/svr/support/data_port.h"

namespace zelor::test {

inline constexpr const char* kHostLog = "/tmp/e2e_quillon.log";
inline constexpr const char* kStackHostErr = "/tmp/e2e_plc_host.err";
inline constexpr std::size_t kPacketBytes = kFeedbackPacketBytes;
inline constexpr std::size_t kPoseAt = kFeedbackPoseAt;

inline std::string text(const Four& v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "(%.9f, %.9f, %.9f, %.9f)", v[0], v[1], v[2], v[3]);
  return buf;
}

inline bool near(const Four& a, const Four& b, double tolerance) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
  }
  return true;
}

// "code,{a,b,...},echo;" split into its values.
inline std::vector<std::string> valuesOf(const std::string& reply) {
  const std::size_t open = reply.find('{');
  const std::size_t close = reply.find('}');
  std::vector<std::string> values;
  if (open == std::string::npos || close == std::string::npos) return values;
  const std::string inner = reply.substr(open + 1, close - open - 1);
  for (std::size_t at = 0;;) {
    const std::size_t comma = inner.find(',', at);
    values.push_back(inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return values;
}

inline Four firstFour(const std::vector<std::string>& values) {
  Four v{};
  for (std::size_t i = 0; i < 4 && i < values.size(); ++i) v[i] = std::strtod(values[i].c_str(), nullptr);
  return v;
}

inline std::string projectFile(const char* relative) {
  return readFile(std::string(zelor::paths::kProjectDir) + "/" + relative);
}

// The default project meets what the road needs and no part of it supplies.
inline void expectRoadPreconditions() {
  rapidjson::Document remote;
  remote.Parse(projectFile("settings/function/remoteControl.json").c_str());
  ASSERT_TRUE(remote.IsObject() && remote.HasMember("mode") && remote["mode"].IsString());
  EXPECT_STREQ(remote["mode"].GetString(), "tcp");

  rapidjson::Document aux;
  aux.Parse(projectFile("process/auxJoint/switch.json").c_str());
  ASSERT_TRUE(aux.IsObject() && aux.HasMember("auxJoint") && aux["auxJoint"].IsBool());
  EXPECT_FALSE(aux["auxJoint"].GetBool()) << "the auxiliary axis raises 20482 without a slide-rail driver";

  rapidjson::Document collision;
  collision.Parse(projectFile("settings/function/collisionDect.json").c_str());
  ASSERT_TRUE(collision.IsObject() && collision.HasMember("value") && collision["value"].IsBool());
  EXPECT_FALSE(collision["value"].GetBool()) << "the simulated drives report no measured torque";

  for (const char* frames : {"settings/coordinate/user.json", "settings/coordinate/tool.json"}) {
    rapidjson::Document table;
    table.Parse(projectFile(frames).c_str());
    ASSERT_TRUE(table.IsArray() && !table.Empty() && table[0].IsObject() && table[0].HasMember("params")) << frames;
    for (const auto& value : table[0]["params"].GetArray()) {
      EXPECT_TRUE(value.IsNumber() && value.GetDouble() == 0.0) << frames << ": frame 0 is not the identity";
    }
  }
}

// The project's remote-control mode, set as the pendant's settings page
// does: "tp" puts the pendant in control, "tcp" the text ports.
inline HttpReply postRemoteMode(const char* mode) {
  return httpRequest(kDataPort, "POST", "/settings/function/remoteControl",
                     std::string(R"({"name":"","mode":")") + mode + "\"}", kEventMs);
}

// GetErrorID's whole reply on 29999 (it ends with the echoed command).
inline std::string errorIds() {
  Client client(29999);
  client.send("GetErrorID()");
  std::string reply;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline && reply.find("GetErrorID();") == std::string::npos) {
    const std::string part = client.read(4096, std::chrono::milliseconds(200));
    if (part.empty() && client.closedByPeer()) break;
    reply += part;
  }
  return reply;
}

// The stand-in host cycling the data server every 4 ms, and brevan.
class WholeStack : public ::testing::Test {
 protected:
  void TearDown() override {
    feedback_.reset();
    if (brevan_) {
      EXPECT_TRUE(brevan_->process().running()) << "brevan ended during the test";
    }
    brevan_.reset();
    if (host_) {
      const int status = host_->stop(SIGTERM, zelor::test::kStopDeadline);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(kStackHostErr);
      host_.reset();
    }
    unlink(kHostLog);
    unlink(kStackHostErr);
  }

  void start(const char* startJoints) {
    ASSERT_NO_FATAL_FAILURE(startProcesses(startJoints));
    // The snapshot starts about 10 s after the data server.
    feedback_ = std::make_unique<FeedbackClient>();
    ASSERT_TRUE(waitFor([&] { return feedback_->packets() > 0; }, 40s)) << "no 30004 packet";
  }

  // The host and brevan, without waiting for the first status record.
  void startProcesses(const char* startJoints) {
    ASSERT_NO_FATAL_FAILURE(expectRoadPreconditions());
    host_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + std::string(kStackHostErr), built::kPlcHost, "--key", "0x5A30",
        "--data-server", "--quillon", built::kQuillon, "--fifo-log", kHostLog, "--start-joints", startJoints});
    ASSERT_TRUE(
        waitFor([] { return readFile(kHostLog).find("Quillon started") != std::string::npos; }, kStartUpDeadline))
        << readFile(kStackHostErr);
    brevan_ = std::make_unique<Brevan>();
    ASSERT_TRUE(brevan_->waitForPorts(kStartUpDeadline)) << brevan_->originalStdout();
  }

  // Channel 15's lines that hold the text, for failure messages.
  std::string linesWith(const std::string& text) {
    std::string found;
    for (const std::string& line : channel15_.lines()) {
      if (line.find(text) != std::string::npos) found += line + "\n";
    }
    return found;
  }

  std::int32_t word(std::size_t offset) { return robotMap::instance().loadWord(offset); }

  // One command on a fresh connection; the reply, or what came instead. A
  // port serves one client at a time and closes a connection that comes
  // while the last one's slot is still held, unread: that one is made again.
  static std::string command(int port, const std::string& line, const std::string& expected,
                             std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      Client client(port);
      if (!client.connected()) return "(not connected)";
      client.send(line);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      std::string reply = client.read(expected.size(), std::max(left, std::chrono::milliseconds(1)));
      if (!reply.empty() || !client.closedByPeer() || Clock::now() >= deadline) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // One command on a held connection; reads up to the echo's ";".
  static std::string ask(Client& client, const std::string& line,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    client.send(line);
    std::string got;
    const auto deadline = Clock::now() + timeout;
    const std::string end = line + ";";
    while (Clock::now() < deadline &&
           (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0)) {
      got += client.read(1, std::chrono::milliseconds(100));
    }
    return got;
  }

  // Watches the joints until they have not changed (by more than tolerance)
  // for stillFor: when they last changed, or nothing when they still moved at
  // the timeout. Sampled every 4 ms, about twice a 30004 record.
  std::optional<Clock::time_point> lastJointMove(std::chrono::milliseconds stillFor,
                                                 std::chrono::milliseconds timeout, double tolerance = 0.0) {
    Four last = feedback_->joints();
    auto moved = Clock::now();
    const bool still = waitFor(
        [&] {
          const Four now = feedback_->joints();
          if (!near(now, last, tolerance)) {
            last = now;
            moved = Clock::now();
          }
          return Clock::now() - moved >= stillFor;
        },
        timeout, std::chrono::milliseconds(4));
    if (!still) return std::nullopt;
    return moved;
  }

  // The joints unchanged for 200 ms within the timeout.
  bool atRest(std::chrono::milliseconds timeout) {
    return lastJointMove(std::chrono::milliseconds(200), timeout).has_value();
  }

  // The arm at the target, its joints unchanged for 200 ms.
  bool arrivedAt(const Four& target, std::chrono::milliseconds timeout) {
    Four lastJoints{};
    auto lastChange = Clock::now();
    return waitFor(
        [&] {
          const Four joints = feedback_->joints();
          if (joints != lastJoints) {
            lastJoints = joints;
            lastChange = Clock::now();
          }
          return near(feedback_->pose(), target, 0.01) && Clock::now() - lastChange >= std::chrono::milliseconds(200);
        },
        timeout);
  }

  // The robot mode of the latest 30004 record; -1 before one came.
  std::int64_t robotMode() {
    const std::vector<char> packet = feedback_->latest();
    if (packet.size() < 32) return -1;
    std::uint64_t mode = 0;
    std::memcpy(&mode, packet.data() + 24, sizeof mode);
    return static_cast<std::int64_t>(mode);
  }

  static std::string movJ(const Four& target) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "MovJ(%.4f,%.4f,%.4f,%.4f)", target[0], target[1], target[2], target[3]);
    return buf;
  }

  // The recorder comes first: it holds channel 15 from before the programs.
  ChannelRecorder channel15_{15};
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<Brevan> brevan_;
  std::unique_ptr<FeedbackClient> feedback_;
};

// The whole stack with a held client on each command port and the robot
// enabled: control_ on 29999, motion_ on 30003.
class EnabledStack : public WholeStack {
 protected:
  // From the joints (0, 90, -50, 0).
  void startEnabled() {
    ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
    control_ = acceptedClient(29999, kEventDeadline);
    motion_ = acceptedClient(30003, kEventDeadline);
    ASSERT_TRUE(control_ && motion_);
    ASSERT_EQ(ask(*control_, "EnableRobot()"), "0,{},EnableRobot();");
  }

  std::unique_ptr<Client> control_;
  std::unique_ptr<Client> motion_;
};

}  // namespace zelor::test
