// The text commands of the packet exchange against the real libquillon in the
// PLC-runtime stand-in, with the recording kernel in libvantrel's place: a
// queue client sends id 262 as the control program does, the test sets the
// host's record and the kernel's answers.
#include <json/reader.h>
#include <json/writer.h>
#include <json/value.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "sim/plc_host/host_records.h"
#include "sim/recording_kernel/recording_kernel.h"
#include "tests/clients/http_client.h"
#include "tests/clients/queue_client.h"
#include "tests/harness/process.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/plc_host_run.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
namespace rec = zelor::sim::recording;

// The same key twice, as text for the host's command line and as a key_t for the records view; the
// two must agree or the test reads a record the host never writes.
constexpr const char* kKey = "0x5A48";
constexpr key_t kKeyValue = 0x5A48;
// start() polls /properties/axis on this port to know the host is up.
constexpr int kDataPort = 12345;

// These words are written by the running host at the same time, so every read and write goes
// through atomic_ref.
std::uint32_t load(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w).load(); }
void store(std::uint32_t& w, std::uint32_t v) { std::atomic_ref<std::uint32_t>(w).store(v); }

class TextCommandsHost : public ::testing::Test {
 protected:
  // Kills the host first, then removes the recording kernel's files, the host's fifo log and its
  // error file, so the next test starts with no running host and none of these files.
  void TearDown() override {
    if (host_) host_->stop(SIGKILL, 5s);
    rec::removeFiles();
    unlink(zelor::test::kHostFifoLog);
    unlink(zelor::test::kHostErr);
  }

  // Removes old recording files before writing the control text, so the recording kernel starts
  // from this test's script alone; if the host never answers HTTP, its stderr goes into the
  // failure message.
  void start(const std::string& control) {
    rec::removeFiles();
    ASSERT_TRUE(rec::writeControl(control));
    host_ = std::make_unique<zelor::test::ChildProcess>(
        zelor::test::dataServerHostCommand(kKey, {"--vantrel", zelor::test::built::kRecordingKernel}));
    ASSERT_TRUE(zelor::test::waitForHttp(kDataPort, "/properties/axis", zelor::test::kStartUpMs))
        << zelor::test::readWholeFile(zelor::test::kHostErr);
  }

  AxesGroupRef& group() { return records_.get().axesGroup; }

  // The reply text of one text command; the first seven bytes as sent.
  std::string send(const std::string& text) {
    const zelor::test::QueueReply reply =
        zelor::test::exchangeOverQueues(zelor::test::textCommand(text), zelor::test::kEventMs);
    EXPECT_TRUE(reply.got) << text;
    if (!reply.got) return "<no reply>";
    // The command is built a second time so its first seven bytes can be compared with the
    // reply's, which echo them.
    const std::vector<std::uint8_t> sent = zelor::test::textCommand(text);
    EXPECT_EQ(std::memcmp(reply.body, sent.data(), 7), 0) << text;
    // The answer starts after the echoed seven bytes; strnlen stops at the end of the body if no
    // zero byte ends the answer.
    const char* answer = reinterpret_cast<const char*>(reply.body + 7);
    return std::string(answer, strnlen(answer, sizeof reply.body - 7));
  }

  static Json::Value parse(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
    return root;
  }

  // Element i of GetErrorID's answer as compact text, e.g. "[-2,17]".
  static std::string element(const Json::Value& root, unsigned i) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // A non-array root or an out-of-range index yields "<missing>", so a bad answer fails a
    // comparison with readable text instead of throwing.
    return root.isArray() && i < root.size() ? Json::writeString(writer, root[i]) : "<missing>";
  }

  std::unique_ptr<zelor::test::ChildProcess> host_;
  zelor::test::HostRecordsView records_{kKeyValue};
};

TEST_F(TextCommandsHost, GetErrorIdReportsCollisionKernelAlarmsAndServoErrors) {
  start("");
  // The record is the data sub-process's from its first monitor call.
  ASSERT_TRUE(zelor::test::pollUntil([&] { return std::atomic_ref<std::uint32_t>(group().m_Signature).load() != 0; },
                                     zelor::test::kStartUpDeadline));

  // With no alarm, collision or servo error set, all six elements are empty arrays.
  Json::Value root = parse(send("GetErrorID()"));
  ASSERT_TRUE(root.isArray());
  ASSERT_EQ(root.size(), 6u);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(element(root, i), "[]") << i;

  // The kernel alarm set here shows as 17 in element 0.
  ASSERT_TRUE(rec::writeControl("alarms 000002\n"));
  // The simulated drive rewrites its error word every cycle: keep ours in it.
  std::atomic<bool> faulty{true};
  // The thread keeps rewriting joint 2's error word in a tight loop, so every poll sees 0x7380,
  // which element 2 lists in decimal as 29568.
  std::thread fault([&] {
    while (faulty.load()) store(group().m_Joints[1].m_ErrorCode, 0x7380);
  });
  // The kernel alarm and the servo error land on different cycles, so the command is re-sent until
  // both show.
  EXPECT_TRUE(zelor::test::pollUntil(
      [&] {
        root = parse(send("GetErrorID()"));
        return element(root, 0) == "[17]" && element(root, 2) == "[29568]";
      },
      zelor::test::kEventDeadline))
      << root.toStyledString();
  EXPECT_EQ(element(root, 1), "[]");
  EXPECT_EQ(element(root, 3), "[]");
  EXPECT_EQ(element(root, 5), "[]");

  // Collision mask 2 puts -2 ahead of the alarm 17 in element 0, giving "[-2,17]".
  store(group().m_CollisionWord, 2);
  EXPECT_EQ(element(parse(send("GetErrorID()")), 0), "[-2,17]");
  // Clearing the flag ends the writer's loop; without it, join would never return.
  faulty = false;
  fault.join();
}

TEST_F(TextCommandsHost, GetErrorIdAsksTheAuxiliaryAxisWhenTheProjectHasOne) {
  // The switch file is written before start() so the host comes up with an auxiliary axis.
  const std::string switchFile = std::string(zelor::paths::kProjectDir) + "/process/auxJoint/switch.json";
  std::ofstream(switchFile, std::ios::trunc) << R"({"auxJoint": true, "addPoints": false})";
  // Sub-command 14: code 0, status bits 0x0001, a non-zero word at 4.
  start("reply 225 r 0000010001000000\n");
  ASSERT_TRUE(zelor::test::pollUntil([&] { return std::atomic_ref<std::uint32_t>(group().m_Signature).load() != 0; },
                                     zelor::test::kStartUpDeadline));
  // The kernel's canned 225 reply feeds the auxiliary axis's status into element 0.
  const Json::Value root = parse(send("GetErrorID()"));
  const Json::Value& controller = root[0u];
  ASSERT_TRUE(controller.isArray() && controller.size() >= 2) << element(root, 0);
  // Each status bit's number once, 20482 too, which the data server's own
  // alarms may hold already.
  for (const int id : {20480, 20482}) {
    // Each of the two numbers must appear exactly once: a duplicate from the data server's own
    // alarms would fail here.
    int listed = 0;
    for (const Json::Value& v : controller) listed += v.asInt() == id ? 1 : 0;
    EXPECT_EQ(listed, 1) << id << " in " << element(root, 0);
  }
  // With the auxiliary axis present, element 5 is null rather than an empty array.
  EXPECT_TRUE(root[5u].isNull()) << element(root, 5);
  EXPECT_FALSE(rec::loggedPackets(225).empty());
}

TEST_F(TextCommandsHost, ClearCollisionClearsTheMask) {
  start("");
  ASSERT_TRUE(zelor::test::pollUntil([&] { return std::atomic_ref<std::uint32_t>(group().m_Signature).load() != 0; },
                                     zelor::test::kStartUpDeadline));
  store(group().m_CollisionWord, 2);
  // The reply echoes the command text, and the collision mask reads 0 right after.
  EXPECT_EQ(send("ClearCollision()"), "ClearCollision()");
  EXPECT_EQ(load(group().m_CollisionWord), 0u);
}

TEST_F(TextCommandsHost, BrakeControlSwitchesOneCheckedJointWhileDisabled) {
  // The drives refuse the enable: the duty keeps the disabled word at 1.
  start("reply 41 r 01\n");
  robotMap& map = robotMap::instance();
  ASSERT_TRUE(
      zelor::test::pollUntil([&] { return map.loadWord(robot_map::kIsDisabled) == 1; }, zelor::test::kStartUpDeadline));
  ASSERT_TRUE(zelor::test::pollUntil([&] { return std::atomic_ref<std::uint32_t>(group().m_Signature).load() != 0; },
                                     zelor::test::kStartUpDeadline));

  // A snapshot of the four joints' control words, used to prove that a refused command changed
  // none of them.
  auto words = [&] {
    std::string all;
    for (int j = 0; j < 4; ++j) all += std::to_string(load(group().m_Joints[j].m_ControlWord)) + " ";
    return all;
  };
  // Joint 3 is preset to 7 so that BrakeControl(3,0) can be seen to leave the word at 0.
  store(group().m_Joints[3].m_ControlWord, 7);
  EXPECT_EQ(send("BrakeControl(0,1)"), "0");
  EXPECT_EQ(load(group().m_Joints[0].m_ControlWord), 1u);
  EXPECT_EQ(send("BrakeControl(3,0)"), "0");
  EXPECT_EQ(load(group().m_Joints[3].m_ControlWord), 0u);

  const std::string before = words();
  // Indices outside 0 to 3, missing or extra arguments, non-numbers, an empty list and a fraction
  // are all answered "-1" and leave every word unchanged.
  for (const char* refused : {"4,1", "5,1", "-1,1", "1", "a,1", "1,b", "1,1,1", "", "1.5,1"}) {
    EXPECT_EQ(send(std::string("BrakeControl(") + refused + ")"), "-1") << refused;
    EXPECT_EQ(words(), before) << refused;
  }

  // Once the kernel's 41 reply lets the enable succeed, the disabled word drops to 0, and after
  // that even a valid BrakeControl is refused.
  ASSERT_TRUE(rec::writeControl("reply 41 r 00\n"));
  ASSERT_TRUE(
      zelor::test::pollUntil([&] { return map.loadWord(robot_map::kIsDisabled) == 0; }, zelor::test::kEventDeadline));
  EXPECT_EQ(send("BrakeControl(1,1)"), "-1");
  EXPECT_EQ(words(), before);
}

}  // namespace ZELOR_TEST_UNIT
