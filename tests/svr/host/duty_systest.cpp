// The data server's 200 ms and 50 ms duties in the PLC-runtime stand-in with
// the recording kernel: a script that ends by itself, the HTTP command
// channel, the host's stop input, the collision on Modbus, the second
// Ethernet port and the remote Modbus IO relay. The test plays the control
// program on the message router's channels.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/router/message_router.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/channel_watch.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::modules::router::MessageRouter;
using namespace zelor::test;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPidFile = "/var/run/lan_udhcpc.pid";
constexpr const char* kRenewLine = "kill -SIGUSR1 $(cat /var/run/lan_udhcpc.pid)";
constexpr const char* kReleaseLine = "kill -SIGUSR2 $(cat /var/run/lan_udhcpc.pid)";
constexpr const char* kStopLogLine = "Check stop io changed";
constexpr int kWriteBit = 0x01;

std::string hexArg(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The frame waiting on a router channel, taken out; empty when none.
Bytes takeFrame(int channel) {
  const ProcessResult r = runProcess({built::kRouterPeer, "read", std::to_string(channel)});
  Bytes frame;
  if (r.exitCode != 0) return frame;
  for (std::size_t p = 0; p + 1 < r.out.size(); p += 3) {
    frame.push_back(static_cast<std::uint8_t>(std::stoi(r.out.substr(p, 2), nullptr, 16)));
  }
  return frame;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

bool putFrame(int channel, const Bytes& frame) {
  return runProcess({built::kRouterPeer, "write", std::to_string(channel), hexArg(frame)}).exitCode == 0;
}

// [length BE16][payload].
Bytes framed(const Bytes& payload) {
  Bytes frame(2 + payload.size());
  frame[0] = static_cast<std::uint8_t>(payload.size() >> 8);
  frame[1] = static_cast<std::uint8_t>(payload.size() & 0xFF);
  std::copy(payload.begin(), payload.end(), frame.begin() + 2);
  return frame;
}

// Network lines (router command type 6) taken from channel 4, in order; the
// raw frames are kept beside them.
class NetLines {
 public:
  void take() {
    const Bytes frame = takeFrame(4);
    if (frame.size() < 4 || frame[2] != 0x00 || frame[3] != 0x06) return;
    frames_.push_back(frame);
    lines_.emplace_back(frame.begin() + 4, frame.end());
  }
  int count(const std::string& line) {
    take();
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  bool waitFor(const std::string& line, std::chrono::milliseconds timeout, int atLeast = 1) {
    return zelor::test::waitFor([&] { return count(line) >= atLeast; }, timeout);
  }
  // No new line at all for the whole time.
  bool staysQuiet(std::chrono::milliseconds time) {
    const std::size_t before = lines_.size();
    return staysFalse(
        [&] {
          take();
          return lines_.size() != before;
        },
        time);
  }
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<Bytes>& frames() const { return frames_; }

 private:
  std::vector<std::string> lines_;
  std::vector<Bytes> frames_;
};

std::string allLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "[" + l + "] ";
  return text;
}

class Duty : public RecordingHost {
 protected:
  std::size_t mark() const { return rec::loggedPackets().size(); }

  // The packets of these ids since `from`, "id:hex" each.
  std::vector<std::string> sentSince(std::size_t from, std::initializer_list<int> ids) const {
    std::vector<std::string> out;
    const std::vector<rec::LoggedPacket> packets = rec::loggedPackets();
    for (std::size_t i = from; i < packets.size(); ++i) {
      if (std::find(ids.begin(), ids.end(), packets[i].id) != ids.end()) {
        out.push_back(std::to_string(packets[i].id) + ":" + rec::hex(packets[i].params));
      }
    }
    return out;
  }
  // Writes of `id` since `from`, their parameters as hex.
  std::vector<std::string> writesSince(std::size_t from, int id) const {
    std::vector<std::string> out;
    const std::vector<rec::LoggedPacket> packets = rec::loggedPackets(id);
    const std::vector<rec::LoggedPacket> all = rec::loggedPackets();
    // Count only the packets logged after the mark.
    std::size_t seenBefore = 0;
    for (std::size_t i = 0; i < std::min(from, all.size()); ++i) seenBefore += all[i].id == id ? 1 : 0;
    for (std::size_t i = seenBefore; i < packets.size(); ++i) {
      if ((packets[i].ctrl & kWriteBit) != 0) out.push_back(rec::hex(packets[i].params));
    }
    return out;
  }

  static void setRemoteMode(const char* mode) {
    char* text = robotMap::instance().entry() + robot_map::kControlMode;
    std::memset(text, 0, 4);
    std::strncpy(text, mode, 4);
  }

  std::string debuggerState() { return parseJson(get("/debugger/state").body)["value"].asString(); }

  void storeStopInput(std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(records().axesGroup.m_StopInput).store(value);
  }

  // Drained on its own thread from construction on: start-up fills the
  // channel's small queue, which would drop the duty's lines.
  ChannelWatch log_{kChannel15};
  ProjectFiles files_;
};

TEST_F(Duty, AScriptThatEndsByItselfIsStoppedAndHandsTheRobotBackOutsideTcpMode) {
  start();
  robotMap& map = robotMap::instance();
  struct Case {
    const char* mode;
    bool handsBack;
  };
  for (const Case& c : {Case{"io", true}, Case{"tcp", false}}) {
    SCOPED_TRACE(c.mode);
    setRemoteMode(c.mode);
    map.storeWord(robot_map::kControlType, 1);
    map.storeWord(robot_map::kScriptStatus, 1);
    ASSERT_TRUE(putFrame(7, {0x00, 0x01, 0x01}));
    // Running after a stop: the debugger's last command becomes "run".
    ASSERT_TRUE(waitFor([&] { return debuggerState() == "run"; }, kEventDeadline)) << debuggerState();

    const std::size_t from = mark();
    const int ends = log_.count("lua auto stop!");
    ASSERT_TRUE(putFrame(7, {0x00, 0x01, 0x00}));
    // Manual (47 with 2), the queue cleared, the thresholds, then the user
    // and tool frames.
    const std::vector<std::string> expected = {"47:02", "248", "201", "250", "251"};
    const auto handedBack = [&] {
      std::vector<std::string> sent = sentSince(from, {47, 248, 201, 250, 251});
      for (std::string& s : sent) {
        if (s.rfind("47:", 0) != 0) s = s.substr(0, s.find(':'));
      }
      return sent;
    };
    if (c.handsBack) {
      EXPECT_TRUE(log_.waitFor(".......lua auto stop!,status:0, statusLast:1", kEventDeadline, ends + 1));
      EXPECT_TRUE(waitFor([&] { return handedBack() == expected; }, kEventDeadline)) << allLines(handedBack());
      EXPECT_EQ(map.loadWord(robot_map::kControlType), 2);
      EXPECT_EQ(map.loadWord(robot_map::kScriptStatus), 0);
      EXPECT_EQ(debuggerState(), "stop");
    } else {
      EXPECT_TRUE(staysFalse([&] { return !handedBack().empty() || log_.count("lua auto stop!") > ends; }, 1s))
          << allLines(handedBack());
      EXPECT_EQ(map.loadWord(robot_map::kControlType), 1);
      // The program has ended all the same: nothing says it runs.
      EXPECT_EQ(map.loadWord(robot_map::kScriptStatus), 0);
      EXPECT_EQ(debuggerState(), "stop");
    }
  }
  stop();
}

// A route that reads the run status (here the global-variable write, refused
// while a program runs) can take the frame that says "running" before the
// duty looks; the end that follows still hands the robot back. The channel
// keeps the latest frame only: the end is written once the route has read
// the start, so the duty most often never sees the start itself.
TEST_F(Duty, AShortRunWhoseStartARouteReadFirstStillHandsTheRobotBack) {
  start();
  robotMap& map = robotMap::instance();
  setRemoteMode("io");
  map.storeWord(robot_map::kControlType, 1);
  const std::size_t from = mark();
  const int ends = log_.count("lua auto stop!");
  MessageRouter* router = MessageRouter::Instance();
  const std::uint8_t running = 1;
  const std::uint8_t ended = 0;
  ASSERT_GT(router->Write(7, &running, 1), 0);
  EXPECT_EQ(post("/debugger/globalVar", "{}").status, 500);
  ASSERT_GT(router->Write(7, &ended, 1), 0);
  EXPECT_TRUE(log_.waitFor(".......lua auto stop!,status:0, statusLast:1", kEventDeadline, ends + 1));
  EXPECT_TRUE(waitFor([&] { return !sentSince(from, {251}).empty(); }, kEventDeadline));
  EXPECT_EQ(map.loadWord(robot_map::kControlType), 2);
  EXPECT_EQ(debuggerState(), "stop");
  stop();
}

TEST_F(Duty, TheHttpCommandChannelTurnsTheSwitch) {
  // Drives off at start (switch state 1); the enable's write sets what the
  // reads answer.
  control("reply 41 r 01\nlatch 41\n");
  start();
  ASSERT_TRUE(waitFor([] { return robotMap::instance().loadWord(robot_map::kIsDisabled) == 1; }, kEventDeadline));
  struct Case {
    const char* name;
    Bytes frame;
    const char* logged;  // the channel's log line
    const char* write;   // the 41 write it leads to, null for none
  };
  const Case cases[] = {
      {"enable while disabled", {0x00, 0x03, 0x00, 0x01, 0x01}, "http CMD ID=1, param=01", "00"},
      {"enable while enabled", {0x00, 0x03, 0x00, 0x01, 0x01}, "http CMD ID=1, param=01", nullptr},
      {"another command id", {0x00, 0x03, 0x01, 0x00, 0x00}, "http CMD ID=256, param=00", nullptr},
      {"two parameter bytes", {0x00, 0x04, 0x00, 0x01, 0x00, 0x00}, "http CMD ID=1, param=00 00", nullptr},
      {"disable while enabled", {0x00, 0x03, 0x00, 0x01, 0x00}, "http CMD ID=1, param=00", "01"},
      {"disable while disabled", {0x00, 0x03, 0x00, 0x01, 0x00}, "http CMD ID=1, param=00", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t from = mark();
    const int logged = log_.count(c.logged);
    ASSERT_TRUE(putFrame(19, c.frame));
    ASSERT_TRUE(log_.waitFor(c.logged, kEventDeadline, logged + 1));
    if (c.write != nullptr) {
      EXPECT_TRUE(waitFor([&] { return !writesSince(from, 41).empty(); }, kEventDeadline));
      EXPECT_EQ(writesSince(from, 41), std::vector<std::string>{c.write});
    } else {
      EXPECT_TRUE(staysFalse([&] { return !writesSince(from, 41).empty(); }, 600ms)) << allLines(writesSince(from, 41));
    }
  }
  stop();
}

TEST_F(Duty, TheHostsStopInputStopsOnceAndItsReleaseIsNoted) {
  start();
  robotMap& map = robotMap::instance();
  // At start the input counts as released once.
  ASSERT_TRUE(log_.waitFor(kStopLogLine, kEventDeadline));
  const int logged = log_.count(kStopLogLine);
  map.storeWord(robot_map::kIsDisabled, 0);
  const std::size_t from = mark();

  storeStopInput(kStopInputAsserted);
  ASSERT_TRUE(waitFor([&] { return !sentSince(from, {249}).empty(); }, kEventDeadline));
  const std::vector<std::string> aux = sentSince(from, {225});
  ASSERT_FALSE(aux.empty());
  EXPECT_EQ(aux.front().substr(0, 12), "225:03000000");
  EXPECT_TRUE(waitFor([&] { return map.loadWord(robot_map::kIsDisabled) == 1; }, kEventDeadline));
  EXPECT_TRUE(log_.waitFor(kStopLogLine, kEventDeadline, logged + 1));
  // Once per change, however long the input stays asserted.
  EXPECT_TRUE(staysFalse([&] { return sentSince(from, {249}).size() > 1; }, 1s)) << allLines(sentSince(from, {249}));
  EXPECT_EQ(log_.count(kStopLogLine), logged + 1);

  storeStopInput(kStopInputReleased);
  EXPECT_TRUE(log_.waitFor(kStopLogLine, kEventDeadline, logged + 2));
  EXPECT_EQ(sentSince(from, {249}).size(), 1u);
  stop();
}

TEST_F(Duty, TheCollisionIsMirroredOnDiscreteInput5) {
  start();
  ModbusMaster master;
  ASSERT_TRUE(master.connected());
  const auto input5 = [&] {
    std::uint8_t bit = 0xFF;
    return modbus_read_input_bits(master.ctx(), 5, 1, &bit) == 1 ? static_cast<int>(bit) : -1;
  };
  EXPECT_TRUE(waitFor([&] { return input5() == 0; }, kEventDeadline));
  for (const std::uint32_t word : {1u, 0x80u, 0u}) {
    SCOPED_TRACE(word);
    storeRecord(records().axesGroup.m_CollisionWord, word);
    EXPECT_TRUE(waitFor([&] { return input5() == (word != 0 ? 1 : 0); }, kEventDeadline)) << input5();
  }
  stop();
}

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (i * seed + seed) % 251);
  return bytes;
}

bool wholeImage(const std::string& path) { return readWholeFile(path).size() == 1000; }

// The kernel's input image as it stands now, through its image files.
Bytes kernelInputs() {
  unlink(rec::inputImagePath().c_str());
  unlink(rec::outputImagePath().c_str());
  if (!rec::writeControl("images\n")) return {};
  const auto whole = [] { return wholeImage(rec::inputImagePath()) && wholeImage(rec::outputImagePath()); };
  if (!waitFor(whole, kEventDeadline)) return {};
  const std::string text = readWholeFile(rec::inputImagePath());
  return Bytes(text.begin(), text.end());
}

TEST_F(Duty, RemoteModbusIoIsRelayedBetweenTheControlProgramAndTheKernel) {
  const Bytes outputs = pattern(900, 7);
  control("outputs 100 " + hexArg(outputs) + "\n");
  start();
  takeFrame(13);
  // What the control program's master sends on channel 13: [03 E9][0][the
  // kernel's 900 remote outputs][100 zero bytes].
  Bytes relayed = {0x03, 0xE9, 0x00};
  relayed.insert(relayed.end(), outputs.begin(), outputs.end());
  relayed.resize(1003, 0);

  struct Case {
    const char* name;
    std::size_t inputBytes;
  };
  for (const Case& c : {Case{"ten slaves", 1000}, Case{"two slaves", 200}}) {
    SCOPED_TRACE(c.name);
    const Bytes inputs = pattern(c.inputBytes, 3 + static_cast<unsigned>(c.inputBytes % 7));
    ASSERT_TRUE(putFrame(14, framed(inputs)));
    Bytes sent;
    ASSERT_TRUE(waitFor([&] { return !(sent = takeFrame(13)).empty(); }, kEventDeadline));
    EXPECT_EQ(sent, relayed);

    const Bytes image = kernelInputs();
    ASSERT_EQ(image.size(), 1000u);
    for (std::size_t i = 0; i < 900; ++i) {
      const std::uint8_t expected = i < inputs.size() ? inputs[i] : 0;
      ASSERT_EQ(image[100 + i], expected) << "remote input " << i;
    }
  }

  // A frame longer than any the master sends is dropped whole: nothing
  // reaches the kernel, nothing goes back.
  const Bytes before = kernelInputs();
  ASSERT_TRUE(putFrame(14, framed(pattern(1500, 11))));
  EXPECT_TRUE(staysFalse([] { return !takeFrame(13).empty(); }, 500ms));
  EXPECT_EQ(kernelInputs(), before);

  const std::string err = stop();
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// The real ip, by its path: "ip" on the PATH is the stand-in.
int realIp(const std::string& args) { return runProcess({"/bin/sh", "-c", "/sbin/ip " + args}).exitCode; }

std::string eth2Addresses() { return runProcess({"/sbin/ip", "-o", "-4", "addr", "show", "dev", "eth2"}).out; }

// The second Ethernet port on a veth pair eth2/eth2p of the sandbox's own
// network; eth2p's link carries eth2's.
class DutyNetwork : public Duty {
 protected:
  void SetUp() override {
    Duty::SetUp();
    ASSERT_NE(std::getenv("ZELOR_HOST_TOOLS_LOG"), nullptr) << "run through tests/harness/isolate.sh";
    ASSERT_EQ(realIp("link add eth2 type veth peer name eth2p"), 0);
    ASSERT_EQ(realIp("link set eth2 up"), 0);
    ASSERT_EQ(realIp("link set eth2p up"), 0);
  }
  void TearDown() override {
    Duty::TearDown();
    realIp("link del eth2");
  }
  void settings(const std::string& text) { files_.write("settings/torvix.conf", "[Quillon]\n" + text); }
};

TEST_F(DutyNetwork, DhcpIsRenewedAndReleasedWithTheLinkWhileThePidFileNamesAProcess) {
  settings("eth2_dhcp=true\n");
  start();
  NetLines net;
  ASSERT_TRUE(net.waitFor(kRenewLine, 20s)) << allLines(net.lines());
  Bytes first = {0x00, 0x2E, 0x00, 0x06};
  first.insert(first.end(), kRenewLine, kRenewLine + std::strlen(kRenewLine));
  EXPECT_EQ(net.frames().front(), first);

  ASSERT_EQ(realIp("link set eth2p down"), 0);
  EXPECT_TRUE(net.waitFor(kReleaseLine, 20s)) << allLines(net.lines());
  ASSERT_EQ(realIp("link set eth2p up"), 0);
  EXPECT_TRUE(net.waitFor(kRenewLine, 20s, 2)) << allLines(net.lines());

  // A pid file that names no one process: the line is skipped, the link
  // change still recorded.
  const std::string pid = readWholeFile(kPidFile);
  struct Case {
    const char* text;
    const char* link;
    const char* skipped;
  };
  const Case cases[] = {{"-1\n", "down", "kill -SIGUSR2 not sent"}, {"0\n", "up", "kill -SIGUSR1 not sent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int skipped = log_.count(c.skipped);
    const std::size_t lines = net.lines().size();
    writeFile(kPidFile, c.text);
    ASSERT_EQ(realIp(std::string("link set eth2p ") + c.link), 0);
    EXPECT_TRUE(log_.waitFor(c.skipped, 20s, skipped + 1));
    EXPECT_TRUE(net.staysQuiet(300ms));
    EXPECT_EQ(net.lines().size(), lines) << allLines(net.lines());
  }
  writeFile(kPidFile, pid);
  ASSERT_EQ(realIp("link set eth2p down"), 0);
  EXPECT_TRUE(net.waitFor(kReleaseLine, 20s, 2)) << allLines(net.lines());
  stop();
}

TEST_F(DutyNetwork, StaticSettingsAreCheckedBeforeTheyReachEth2AndTheRouteLine) {
  struct Case {
    const char* name;
    const char* ip;
    const char* gateway;
    bool addressed;
    const char* routeLine;  // null: none, and the log line below
    const char* logged;
  };
  const Case cases[] = {
      {"plain settings", "10.0.0.5", "10.0.0.1", true,
       "route del default dev eth2;sleep 1;route add default gw 10.0.0.1 dev eth2", nullptr},
      {"gateway with a command", "10.0.0.5", "\"10.0.0.1 ;reboot\"", true, nullptr,
       "eth2 gateway \"10.0.0.1 ;reboot\" is no dotted quad, route not set"},
      {"address with a command", "\"10.0.0.5;reboot\"", "10.0.0.1", false,
       "route del default dev eth2;sleep 1;route add default gw 10.0.0.1 dev eth2",
       "eth2 address \"10.0.0.5;reboot\" or netmask \"255.255.255.0\" is no dotted quad, not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    realIp("addr flush dev eth2");
    settings(std::string("eth2_dhcp=false\neth2_ip=") + c.ip + "\neth2_mask=255.255.255.0\neth2_gw=" + c.gateway +
             "\n");
    const int logged = c.logged != nullptr ? log_.count(c.logged) : 0;
    start();
    NetLines net;
    if (c.routeLine != nullptr) {
      ASSERT_TRUE(net.waitFor(c.routeLine, kEventDeadline)) << allLines(net.lines());
    }
    if (c.logged != nullptr) {
      EXPECT_TRUE(log_.waitFor(c.logged, kEventDeadline, logged + 1));
    }
    // Once: later ticks leave the port alone.
    EXPECT_TRUE(net.staysQuiet(1s)) << allLines(net.lines());
    EXPECT_EQ(net.lines().size(), c.routeLine != nullptr ? 1u : 0u) << allLines(net.lines());
    const std::string addresses = eth2Addresses();
    EXPECT_EQ(addresses.find("inet 10.0.0.5/24") != std::string::npos, c.addressed) << addresses;
    stop();
  }
}

}  // namespace ZELOR_TEST_UNIT
