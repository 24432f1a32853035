// The operator panel as a Modbus panel meets it: the real libquillon in the
// PLC-runtime stand-in (the real kernel on the simulated drives, or the
// recording kernel), a libmodbus master on port 502, and a project whose
// remote-control settings name a project with sixteen taught points.
#include <json/reader.h>
#include <json/value.h>
#include <modbus.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_ids.h"
#include "sim/log_reader/log_queue_reader.h"
#include "sim/plc_host/host_records.h"
#include "sim/recording_kernel/recording_kernel.h"
#include "tests/clients/http_client.h"
#include "tests/clients/modbus_master.h"
#include "tests/clients/queue_client.h"
#include "tests/harness/parse_json.h"
#include "tests/harness/process.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/plc_host_run.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
namespace rec = zelor::sim::recording;

// The same key in two forms: the text handed to the host on its command line and the numeric value
// the records view attaches with; the two must stay equal or the test reads records the host never
// writes.
constexpr const char* kKey = "0x5A49";
constexpr key_t kKeyValue = 0x5A49;
// start() treats an HTTP answer on this port as the sign that the host is up.
constexpr int kDataPort = 12345;
constexpr const char* kProject = "demo";

// Plain concatenation with no normalisation, so a relative part such as "../x" still leaves the
// project directory.
std::string projectFile(const std::string& relative) { return std::string(zelor::paths::kProjectDir) + "/" + relative; }

void writeFile(const std::string& path, const std::string& text) {
  const std::size_t slash = path.rfind('/');
  std::string dir;
  // Creates every prefix up to the last '/', ignoring mkdir's result so existing directories pass;
  // for "/p/a/b.json" it tries "/", "/p" and "/p/a" and never the file name itself.
  for (std::size_t at = 1; at != std::string::npos && at <= slash; at = path.find('/', at + 1)) {
    dir = path.substr(0, at);
    mkdir(dir.c_str(), 0777);
  }
  // Truncates, so each call replaces whatever an earlier test left at the path.
  std::ofstream(path, std::ios::trunc) << text;
}

Json::Value parseFile(const std::string& path) {
  return zelor::test::parseJson(zelor::test::readWholeFile(path));
}

// The fixture's point n: P16 is a reachable pose of the simulated arm.
struct Point {
  float x, y, z, r;
  int arm, user, tool;
};
// Points other than P16 are derived from n, e.g. n = 3 gives {203, 30, -3, 4.5} with arm 1, user
// 0, tool 3.
Point fixturePoint(int n) {
  if (n == 16) return {245.0f, 145.0f, -70.0f, 105.0f, 1, 0, 0};
  return {200.0f + n, 10.0f * n, -1.0f * n, 1.5f * n, n % 2, n % 3, n % 4};
}

std::string pointFileText() {
  std::string text = "[\n";
  for (int n = 1; n <= 16; ++n) {
    const Point p = fixturePoint(n);
    // Arm 0 is written as "left" and any other value as "right"; std::to_string prints six
    // decimals (4.5 becomes "4.500000"), and the coordinate gets two trailing zeros to make six
    // numbers.
    text += "  {\"name\": \"P" + std::to_string(n) + "\", \"armOrientation\": \"" + (p.arm == 0 ? "left" : "right") +
            "\", \"coordinate\": [" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
            ", " + std::to_string(p.r) + ", 0, 0], \"user\": " + std::to_string(p.user) +
            ", \"tool\": " + std::to_string(p.tool) + "}" + (n < 16 ? ",\n" : "\n");
  }
  return text + "]\n";
}

// Each point takes 15 registers from 1326 on, so P1 starts at 1326 and P16 at 1551; the tests read
// x, y, z and r as two-register floats at +0, +2, +4 and +6 and arm, user and tool at +12, +13 and
// +14.
int pointRegister(int n) { return 1326 + 15 * (n - 1); }

class OperatorPanel : public ::testing::Test {
 protected:
  // Only files are written here; each test calls start() itself, so a test may rewrite the
  // settings first, as the last test does. The extra "other" key lets a test check that saving the
  // ratio keeps the rest of common.json.
  void SetUp() override {
    setRemoteProject(kProject);
    writeFile(projectFile(std::string("project/") + kProject + "/point.json"), pointFileText());
    writeFile(projectFile("settings/common.json"), R"({"ratio": 30, "other": 1})");
  }
  // The Modbus connection is dropped before the host is killed, and the recording and log files
  // are removed so the next test's line counts start from an empty log.
  void TearDown() override {
    master_.reset();
    if (host_) host_->stop(SIGKILL, 5s);
    rec::removeFiles();
    unlink(zelor::test::kHostFifoLog);
    unlink(zelor::test::kHostErr);
  }

  static void setRemoteProject(const std::string& name) {
    // The name goes into the JSON text unescaped, so "../x" reaches the host exactly as given.
    writeFile(projectFile("settings/function/remoteControl.json"), "{\"name\": \"" + name + "\", \"mode\": \"tcp\"}");
  }

  // The real kernel unless a recording-kernel control text is given.
  void start(const char* recordingControl = nullptr) {
    // Inside the project's joint limits, as the run command starts the arm.
    std::vector<std::string> extra = {"--start-joints", "0,90,-50,0"};
    // An empty control text still selects the recording kernel; only nullptr keeps the real one.
    if (recordingControl != nullptr) {
      rec::removeFiles();
      ASSERT_TRUE(rec::writeControl(recordingControl));
      extra.insert(extra.end(), {"--vantrel", zelor::test::built::kRecordingKernel});
    }
    // Because the ASSERTs in this void helper return only from start(), every test wraps the call
    // in ASSERT_NO_FATAL_FAILURE to stop on them.
    host_ = std::make_unique<zelor::test::ChildProcess>(zelor::test::dataServerHostCommand(kKey, extra));
    // On timeout the host's error output is printed with the failure.
    ASSERT_TRUE(zelor::test::waitForHttp(kDataPort, "/properties/axis", zelor::test::kStartUpMs))
        << zelor::test::readWholeFile(zelor::test::kHostErr);
    master_ = std::make_unique<zelor::test::ModbusMaster>();
    ASSERT_TRUE(master_->connected());
  }

  int reg(int n) {
    std::uint16_t v = 0;
    // -1 on a failed read can never equal a 16-bit register value, so pollers keep waiting rather
    // than matching by accident.
    return modbus_read_registers(master_->ctx(), n, 1, &v) == 1 ? v : -1;
  }
  // A failed write records a fatal failure but returns only from this helper, and the test goes
  // on.
  void setReg(int n, int value) { ASSERT_EQ(modbus_write_register(master_->ctx(), n, value), 1) << n; }
  float holdFloat(int n) {
    std::uint16_t v[2] = {};
    // NaN on a failed read makes every float comparison against it fail.
    return modbus_read_registers(master_->ctx(), n, 2, v) == 2 ? modbus_get_float(v) : NAN;
  }
  float inputFloat(int n) {
    std::uint16_t v[2] = {};
    return modbus_read_input_registers(master_->ctx(), n, 2, v) == 2 ? modbus_get_float(v) : NAN;
  }
  bool regBecomes(int n, int value, std::chrono::milliseconds limit) {
    return zelor::test::pollUntil([&] { return reg(n) == value; }, limit);
  }
  int lines(const std::string& text) {
    const std::string log = zelor::test::readWholeFile(zelor::test::kHostFifoLog);
    int count = 0;
    // Counts occurrences, not lines, and restarts one character after each match, rereading the
    // whole log on every call.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  // The panel's lines of the data server's output.
  static std::string panelLines() {
    const std::string log = zelor::test::readWholeFile(zelor::test::kHostFifoLog);
    std::string out;
    std::size_t at = 0;
    // Only newline-terminated lines are examined, so a partly written last line is left out.
    for (std::size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', at)) {
      const std::string line = log.substr(at, end - at);
      if (line.find("Hmi") != std::string::npos || line.find("queuedCmd") != std::string::npos ||
          line.find("jog") != std::string::npos || line.find("Runto") != std::string::npos) {
        out += line + "\n";
      }
      at = end + 1;
    }
    return out;
  }
  bool lineAppears(const std::string& text, std::chrono::milliseconds limit) {
    return zelor::test::pollUntil([&] { return lines(text) > 0; }, limit);
  }
  // The kernel's speed ratio (command 52 read over the request queue).
  int kernelRatio() {
    // Sends the speed-factor command with zero arguments and reports the reply's byte at offset 7,
    // or -1 when no reply arrives in time.
    const zelor::test::QueueReply reply = zelor::test::exchangeOverQueues(
        zelor::test::commandPacket(CommandId::SpeedFactorParams, 0, 0), zelor::test::kEventMs);
    return reply.got ? reply.body[7] : -1;
  }
  AxesGroupRef& group() { return records_.get().axesGroup; }
  // Read through atomic_ref because the running host updates these values while the test polls
  // them.
  double jointPosition(int j) { return std::atomic_ref<double>(group().m_Joints[j].m_ActPosition).load(); }
  double jointSpeed(int j) { return std::atomic_ref<double>(group().m_Joints[j].m_ActVelocity).load(); }
  // The tests expect 0 once the jog enable takes hold and 1 again after jog mode is left.
  std::int32_t disabledWord() { return robotMap::instance().loadWord(robot_map::kIsDisabled); }

  void enterJogMode() {
    // 1300 asks for jog mode and 1301 reports it; the wait uses the start-up deadline rather than
    // the event one.
    setReg(1300, 1);
    ASSERT_TRUE(regBecomes(1301, 1, zelor::test::kStartUpDeadline))
        << zelor::test::readWholeFile(zelor::test::kHostFifoLog);
  }

  std::unique_ptr<zelor::test::ChildProcess> host_;
  std::unique_ptr<zelor::test::ModbusMaster> master_;
  // Attached with the same key the host is started with, giving the test the host's drive, joint
  // and digital I/O records.
  zelor::test::HostRecordsView records_{kKeyValue};
};

TEST_F(OperatorPanel, JogModeShowsParametersAndPointsAndAppliesTheRatio) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Before 1300 is written the mode register reads 0.
  ASSERT_EQ(reg(1301), 0);
  enterJogMode();
  EXPECT_EQ(reg(1304), kernelRatio());
  for (int first : {1305, 1307}) {
    std::uint16_t v[2] = {};
    // Compares the raw register words, so the word order the panel uses is checked, not only the
    // decoded value.
    ASSERT_EQ(modbus_read_registers(master_->ctx(), first, 2, v), 2);
    EXPECT_EQ(v[0], 0x0000) << first;
    EXPECT_EQ(v[1], 0x3F80) << first;
  }
  for (int n = 1; n <= 16; ++n) {
    const Point p = fixturePoint(n);
    const int first = pointRegister(n);
    EXPECT_FLOAT_EQ(holdFloat(first), p.x) << "P" << n;
    EXPECT_FLOAT_EQ(holdFloat(first + 2), p.y) << "P" << n;
    EXPECT_FLOAT_EQ(holdFloat(first + 4), p.z) << "P" << n;
    EXPECT_FLOAT_EQ(holdFloat(first + 6), p.r) << "P" << n;
    EXPECT_EQ(reg(first + 12), p.arm) << "P" << n;
    EXPECT_EQ(reg(first + 13), p.user) << "P" << n;
    EXPECT_EQ(reg(first + 14), p.tool) << "P" << n;
  }

  // The new ratio in 1304 takes effect only when 1312 is pulsed; the host clears 1312 once it has
  // saved.
  setReg(1304, 55);
  setReg(1312, 1);
  ASSERT_TRUE(regBecomes(1312, 0, zelor::test::kEventDeadline));
  const Json::Value common = parseFile(projectFile("settings/common.json"));
  EXPECT_EQ(common["ratio"].asInt(), 55) << common.toStyledString();
  EXPECT_EQ(common["other"].asInt(), 1) << common.toStyledString();
  // Exactly two keys: the save changes "ratio" in place and neither drops nor adds entries.
  EXPECT_EQ(common.size(), 2u) << common.toStyledString();
  EXPECT_EQ(kernelRatio(), 55);
}

TEST_F(OperatorPanel, JogsAJointWhileEnabledAndLeavesJogModeDisabled) {
  ASSERT_NO_FATAL_FAILURE(start());
  enterJogMode();
  // 1313 is the jog enable; the disabled word turning 0 shows the drives took it.
  setReg(1313, 1);
  EXPECT_TRUE(lineAppears("ReadyJog ...", zelor::test::kEventDeadline))
      << zelor::test::readWholeFile(zelor::test::kHostFifoLog);
  EXPECT_TRUE(zelor::test::pollUntil([&] { return disabledWord() == 0; }, zelor::test::kEventDeadline));

  const double start1 = jointPosition(0);
  setReg(1314, 1);
  // Joint 0 has to move more than half a unit, which a holding position would not do.
  EXPECT_TRUE(zelor::test::pollUntil([&] { return jointPosition(0) > start1 + 0.5; }, zelor::test::kEventDeadline))
      << start1 << " -> " << jointPosition(0);
  setReg(1314, 0);
  // Exact zero: releasing 1314 must stop the joint, not just slow it.
  EXPECT_TRUE(zelor::test::pollUntil([&] { return jointSpeed(0) == 0.0; }, zelor::test::kEventDeadline))
      << jointSpeed(0);
  EXPECT_TRUE(lineAppears("jog is stop !!!", zelor::test::kEventDeadline));

  // Both directions of joint 2: refused, nothing moves.
  const double start2 = jointPosition(1);
  setReg(1316, 1);
  setReg(1317, 1);
  // Both direction registers of one joint set at once is refused with this line, and the 600 ms
  // wait below checks that joint 2 stays put.
  EXPECT_TRUE(lineAppears("[HmiServer::DoJog is Error] [1] isPos: 1,isNeg: 1 !!!", zelor::test::kEventDeadline));
  std::this_thread::sleep_for(600ms);  // a window in which a jog would show
  EXPECT_EQ(jointPosition(1), start2);
  setReg(1316, 0);
  setReg(1317, 0);

  setReg(1300, 0);
  // Leaving jog mode clears both 1301 and the enable in 1313 and disables the drives again.
  EXPECT_TRUE(zelor::test::pollUntil([&] { return reg(1301) == 0 && reg(1313) == 0 && disabledWord() == 1; },
                                     zelor::test::kEventDeadline))
      << reg(1301) << " " << reg(1313) << " " << disabledWord();
  // Exactly once: the quit must not be repeated while 1300 stays 0.
  EXPECT_EQ(lines("quit jog mode ..."), 1);
}

TEST_F(OperatorPanel, RunsToATaughtPointAndTeachesTheCurrentPose) {
  ASSERT_NO_FATAL_FAILURE(start());
  enterJogMode();
  // Indexes 0 and 17 fall outside P1 to P16; the trigger in 1569 is still cleared, each refusal is
  // logged once, and no run-to starts.
  for (int refused : {0, 17}) {
    setReg(1568, refused);
    setReg(1569, 1);
    ASSERT_TRUE(regBecomes(1569, 0, zelor::test::kEventDeadline));
    EXPECT_EQ(lines("[HmiServer::GetRuntoPoint] index: " + std::to_string(refused) + " is error !"), 1);
  }
  EXPECT_EQ(lines("[HmiServer::Runto]"), 0);

  // The operator holds the jog enable: the run-to ends when the switch
  // reads disabled.
  setReg(1313, 1);
  ASSERT_TRUE(lineAppears("ReadyJog ...", zelor::test::kEventDeadline));
  setReg(1568, 16);
  setReg(1569, 1);
  // The enable in 1313 is still held, so the run-to ends only once the switch reads disabled,
  // which the 20 s limit allows for.
  ASSERT_TRUE(regBecomes(1569, 0, 20s)) << zelor::test::readWholeFile(zelor::test::kHostFifoLog);
  // On failure the message adds the panel's log lines, the kernel's error text from offset 7 of
  // the GetErrorID reply, and log channels 8 and 9.
  EXPECT_EQ(lines("Runto is finished"), 1) << panelLines() << [] {
    const auto r = zelor::test::exchangeOverQueues(zelor::test::textCommand("GetErrorID()"), 3000);
    return std::string(reinterpret_cast<const char*>(r.body + 7));
  }() << [] {
    std::string all;
    for (int ch : {8, 9}) for (const std::string& l : zelor::sim::drainLogChannel(ch)) all += l + "\n";
    return all;
  }();
  // The snapshot writes the pose once it runs (10 s after the start).
  const Point p16 = fixturePoint(16);
  EXPECT_TRUE(zelor::test::pollUntil(
      [&] {
        // Input registers 242 to 248 carry the current pose as four floats; a 0.1 tolerance allows
        // for the arm settling near P16.
        return std::fabs(inputFloat(242) - p16.x) < 0.1f && std::fabs(inputFloat(244) - p16.y) < 0.1f &&
               std::fabs(inputFloat(246) - p16.z) < 0.1f && std::fabs(inputFloat(248) - p16.r) < 0.1f;
      },
      15s))
      << inputFloat(242) << " " << inputFloat(244) << " " << inputFloat(246) << " " << inputFloat(248);

  // Overwrite P3 with the pose; P5's arm register holds no arm.
  setReg(1311, 1);
  // 1311, 1310 and 1309 give the arm, user and tool stored with the taught point; 1571 picks P3
  // and 1572 triggers the teach.
  setReg(1310, 2);
  setReg(1309, 3);
  // Writes 2 into P5's arm register, a value outside 0 and 1, to show that the file keeps P5's own
  // "right".
  setReg(pointRegister(5) + 12, 2);
  setReg(1571, 3);
  setReg(1572, 1);
  ASSERT_TRUE(regBecomes(1572, 0, zelor::test::kEventDeadline));
  const int p3 = pointRegister(3);
  // The taught point holds the same floats the pose registers show.
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(holdFloat(p3 + 2 * k), inputFloat(242 + 2 * k)) << k;
  EXPECT_EQ(reg(p3 + 12), 1);
  EXPECT_EQ(reg(p3 + 13), 2);
  EXPECT_EQ(reg(p3 + 14), 3);
  const std::string pointFile = projectFile(std::string("project/") + kProject + "/point.json");
  Json::Value points = parseFile(pointFile);
  ASSERT_EQ(points.size(), 16u);
  EXPECT_NEAR(points[2]["coordinate"][0].asDouble(), p16.x, 0.1) << points[2].toStyledString();
  EXPECT_NEAR(points[2]["coordinate"][1].asDouble(), p16.y, 0.1);
  // Arm register value 1 is stored as "right".
  EXPECT_EQ(points[2]["armOrientation"].asString(), "right");
  EXPECT_EQ(points[2]["user"].asInt(), 2);
  EXPECT_EQ(points[2]["tool"].asInt(), 3);
  // P1 is untouched; the 1e-3 tolerance covers the six decimals the fixture file was written with.
  EXPECT_NEAR(points[0]["coordinate"][0].asDouble(), fixturePoint(1).x, 1e-3);
  // The point file keeps P5's own arm when the register names none.
  EXPECT_EQ(points[4]["armOrientation"].asString(), "right");
  EXPECT_FALSE(zelor::test::readWholeFile(pointFile + ".lua").empty());

  setReg(1566, 1);
  // Even after the 1566 trigger clears and the file is read again, P5 still keeps "right".
  ASSERT_TRUE(regBecomes(1566, 0, zelor::test::kEventDeadline));
  points = parseFile(pointFile);
  EXPECT_EQ(points[4]["armOrientation"].asString(), "right");
}

TEST_F(OperatorPanel, MirrorsDigitalIoAndSwitchesOutputsInManualJogMode) {
  ASSERT_NO_FATAL_FAILURE(start());
  zelor::sim::PlcHostRecords& host = records_.get();
  // The digital-input records feed the input bits: di[4] shows at input bit 54 and di[5] at 55.
  std::atomic_ref<std::uint8_t>(host.di[4]).store(1);
  std::uint8_t bit = 0;
  // The mirror starts once the kernel has its parameters.
  ASSERT_TRUE(
      zelor::test::pollUntil([&] { return modbus_read_input_bits(master_->ctx(), 54, 1, &bit) == 1 && bit == 1; },
                             zelor::test::kStartUpDeadline));
  std::atomic_ref<std::uint8_t>(host.di[5]).store(1);
  EXPECT_TRUE(
      zelor::test::pollUntil([&] { return modbus_read_input_bits(master_->ctx(), 55, 1, &bit) == 1 && bit == 1; },
                             zelor::test::kEventDeadline));

  // Outside jog mode the coils follow the outputs.
  ASSERT_EQ(modbus_write_bit(master_->ctx(), 56, 1), 1);
  // Outside jog mode a coil write is overwritten by the output it mirrors, so coil 56 reads back 0
  // and dout[6] stays 0.
  EXPECT_TRUE(zelor::test::pollUntil([&] { return modbus_read_bits(master_->ctx(), 56, 1, &bit) == 1 && bit == 0; },
                                     zelor::test::kEventDeadline));
  EXPECT_EQ(std::atomic_ref<std::uint8_t>(host.dout[6]).load(), 0);

  enterJogMode();
  // In jog mode the same kind of write reaches the output: coil 55 sets dout[5].
  ASSERT_EQ(modbus_write_bit(master_->ctx(), 55, 1), 1);
  EXPECT_TRUE(zelor::test::pollUntil([&] { return std::atomic_ref<std::uint8_t>(host.dout[5]).load() == 1; },
                                     zelor::test::kEventDeadline));
}

TEST_F(OperatorPanel, RunToGivesUpWhenTheDrivesNeverEnable) {
  // Every trigger-output read answers 1: the drives never take the enable.
  ASSERT_NO_FATAL_FAILURE(start("reply 41 r 01\n"));
  enterJogMode();
  setReg(1568, 16);
  const auto began = std::chrono::steady_clock::now();
  setReg(1569, 1);
  ASSERT_TRUE(regBecomes(1569, 0, zelor::test::kEventDeadline)) << panelLines();
  const auto took = std::chrono::steady_clock::now() - began;
  // The host keeps trying for about 2.8 s before it clears the trigger and logs that it gave up.
  EXPECT_GE(took, 2800ms);
  EXPECT_TRUE(lineAppears("run-to given up", zelor::test::kEventDeadline));
  // With the drives never enabled, the recording kernel logs no packet 84 and the run-to itself
  // never begins.
  EXPECT_TRUE(rec::loggedPackets(84).empty());
  EXPECT_EQ(lines("[HmiServer::Runto]"), 0);

  setReg(1300, 0);
  // Jog mode can still be left after the run-to is given up.
  EXPECT_TRUE(regBecomes(1301, 0, zelor::test::kEventDeadline));
}

TEST_F(OperatorPanel, AProjectNameOutsideTheProjectTreeReadsAndWritesNoFile) {
  setRemoteProject("../x");
  // "../x" joined under the project folder resolves to this file, so a valid point file waits
  // exactly where an unchecked name would lead.
  const std::string outside = std::string(zelor::paths::kProjectDir) + "/x/point.json";
  writeFile(outside, pointFileText());
  // An empty control text runs the recording kernel with no canned replies.
  ASSERT_NO_FATAL_FAILURE(start(""));
  enterJogMode();
  // P1 reads 0 because the point file behind "../x" is never loaded.
  EXPECT_EQ(holdFloat(pointRegister(1)), 0.0f);
  EXPECT_TRUE(lineAppears("names no project folder", zelor::test::kEventDeadline));
  setReg(pointRegister(1), 7);
  setReg(1566, 1);
  ASSERT_TRUE(regBecomes(1566, 0, zelor::test::kEventDeadline));
  // After P1 is written and 1566 is triggered, the outside file is still byte for byte the fixture
  // text, and no .lua file is created beside it.
  EXPECT_EQ(zelor::test::readWholeFile(outside), pointFileText());
  struct stat st {};
  EXPECT_NE(stat((outside + ".lua").c_str(), &st), 0);
}

}  // namespace ZELOR_TEST_UNIT
