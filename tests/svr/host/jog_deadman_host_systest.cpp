// A jog is a held key on both of the data server's jog roads, with the real
// kernel on the simulated drives: the pendant's panel/jog and panel/auxJog
// over HTTP, and the operator panel's jog keys over Modbus TCP (a libmodbus
// master). A jog stops when its sender goes silent, whichever way it goes
// (it closes, it resets, it keeps its connection and sends nothing); a
// report with every key released stops it whoever sent the press; a panel
// key starts a jog only when pressed, never by being left at 1.
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "sim/plc_host/host_records.h"
#include "tests/clients/http_client.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/deadlines.h"
#include "tests/harness/log_channel_tap.h"
#include "tests/harness/process.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/plc_host_run.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "0x5A4B";
constexpr key_t kKeyValue = 0x5A4B;
constexpr int kDataPort = 12345;
constexpr const char* kTrue = "{\"status\":\"true\"}";
// Joint 1 starts far from its limits: a jog left running meets one only after
// many seconds, which no stop in time allows.
constexpr const char* kStartJoints = "-60,90,-50,0";
// How far joint 1 may run after its sender went silent: a second of jog at
// most, with room for a loaded machine, and far short of the joint's limit.
constexpr double kRunAfterSilence = 60.0;

enum class Silence { kClose, kReset, kKeepConnection };

const char* name(Silence way) {
  switch (way) {
    case Silence::kClose:
      return "close";
    case Silence::kReset:
      return "reset";
    case Silence::kKeepConnection:
      return "keep the connection, send nothing";
  }
  return "?";
}

void writeFile(const std::string& path, const std::string& text) {
  const std::size_t slash = path.rfind('/');
  std::string dir;
  for (std::size_t at = 1; at != std::string::npos && at <= slash; at = path.find('/', at + 1)) {
    dir = path.substr(0, at);
    mkdir(dir.c_str(), 0777);
  }
  std::ofstream(path, std::ios::trunc) << text;
}

// A socket closed with a reset instead of a FIN.
void resetSocket(int fd) {
  const linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd);
}

// A pendant's own HTTP connection, kept alive between its requests.
class Pendant {
 public:
  explicit Pendant(const char* address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, address, &self.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(kDataPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Pendant() {
    if (fd_ >= 0) close(fd_);
  }
  Pendant(const Pendant&) = delete;
  Pendant& operator=(const Pendant&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends one request without waiting for its reply.
  bool send(const std::string& method, const std::string& path, const std::string& body) {
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    return ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  // The body of the next reply, "" when none came.
  std::string reply(std::chrono::milliseconds timeout = zelor::test::kEventDeadline) {
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
      const std::size_t head = raw_.find("\r\n\r\n");
      if (head != std::string::npos) {
        const std::size_t lengthAt = raw_.find("Content-Length: ");
        const std::size_t length =
            lengthAt != std::string::npos && lengthAt < head ? std::strtoul(raw_.c_str() + lengthAt + 16, nullptr, 10) : 0;
        if (raw_.size() >= head + 4 + length) {
          std::string body = raw_.substr(head + 4, length);
          raw_.erase(0, head + 4 + length);
          return body;
        }
      }
      char buffer[4096];
      timeval wait{0, 100000};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return "";
      if (n > 0) raw_.append(buffer, static_cast<std::size_t>(n));
    }
    return "";
  }
  std::string post(const std::string& path, const std::string& body) {
    return send("POST", path, body) ? reply() : "";
  }

  void goSilent(Silence way) {
    if (way == Silence::kClose) close(fd_);
    if (way == Silence::kReset) resetSocket(fd_);
    if (way != Silence::kKeepConnection) fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string raw_;
};

std::string armKeys(int pressed) {
  std::string pos = "[";
  std::string neg = "[";
  for (int k = 0; k < 6; ++k) {
    pos += std::string(k > 0 ? "," : "") + (pressed == k + 1 ? "true" : "false");
    neg += std::string(k > 0 ? "," : "") + (pressed == -(k + 1) ? "true" : "false");
  }
  return "{\"posBtns\":" + pos + "],\"negBtns\":" + neg + "]}";
}
const std::string kAllReleased = armKeys(0);

class JogDeadman : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(std::string(zelor::paths::kProjectDir) + "/settings/function/remoteControl.json",
              R"({"name": "", "mode": "tp"})");
    host_ = std::make_unique<zelor::test::ChildProcess>(
        zelor::test::dataServerHostCommand(kKey, {"--start-joints", kStartJoints}));
    ASSERT_TRUE(zelor::test::waitForHttp(kDataPort, "/properties/axis", zelor::test::kStartUpMs))
        << zelor::test::readWholeFile(zelor::test::kHostErr);
  }
  void TearDown() override {
    if (host_) host_->stop(SIGKILL, 5s);
    unlink(zelor::test::kHostFifoLog);
    unlink(zelor::test::kHostErr);
  }

  double joint1() {
    return std::atomic_ref<double>(records_.get().axesGroup.m_Joints[0].m_ActPosition).load();
  }
  std::int32_t disabledWord() { return robotMap::instance().loadWord(robot_map::kIsDisabled); }
  int lines(const std::string& text) {
    const std::string log = zelor::test::readWholeFile(zelor::test::kHostFifoLog);
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // Joint 1 moved by more than half a degree from `from`.
  bool joint1Moves(double from) {
    return zelor::test::pollUntil([&] { return std::fabs(joint1() - from) > 0.5; }, zelor::test::kEventDeadline);
  }

  // When joint 1 last changed, once it has not changed for 300 ms; nothing
  // when it still moved at the deadline.
  std::optional<Clock::time_point> stillSince() {
    double last = joint1();
    auto moved = Clock::now();
    const bool still = zelor::test::pollUntil(
        [&] {
          const double now = joint1();
          if (now != last) {
            last = now;
            moved = Clock::now();
          }
          return Clock::now() - moved >= 300ms;
        },
        zelor::test::kEventDeadline);
    if (!still) return std::nullopt;
    return moved;
  }

  // After the sender went silent at `silent` with joint 1 at `at`: the arm
  // stands short of any limit. Prints how long after the silence it stood.
  void expectStoppedAfterSilence(const std::string& what, Clock::time_point silent, double at) {
    const std::optional<Clock::time_point> still = stillSince();
    ASSERT_TRUE(still) << what << ": joint 1 still moved " << zelor::test::kEventDeadline.count()
                       << " s after its sender went silent";
    EXPECT_LT(std::fabs(joint1() - at), kRunAfterSilence)
        << what << ": joint 1 ran from " << at << " to " << joint1() << " (a limit stopped it, not its sender)";
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(*still - silent).count();
    std::printf("[deadman] %s: still %ld ms after the sender went silent\n", what.c_str(), ms);
    std::fflush(stdout);
  }

  // The pendant's enabling switch pressed: the drives on.
  void enableFromPendant() {
    ASSERT_EQ(zelor::test::httpRequest(kDataPort, "POST", "/panel/threeSwitch", R"({"value":"pressed"})").body, kTrue);
    ASSERT_TRUE(zelor::test::pollUntil([&] { return disabledWord() == 0; }, zelor::test::kEventDeadline))
        << "the drives never came on";
  }

  // Operator panel: in jog mode with the jog enable held, drives on.
  void enterPanelJog(zelor::test::ModbusMaster& master) {
    ASSERT_EQ(modbus_write_register(master.ctx(), 1300, 1), 1);
    ASSERT_TRUE(zelor::test::pollUntil(
        [&] {
          std::uint16_t v = 0;
          return modbus_read_registers(master.ctx(), 1301, 1, &v) == 1 && v == 1;
        },
        zelor::test::kStartUpDeadline));
    const int ready = lines("ReadyJog ...");
    ASSERT_EQ(modbus_write_register(master.ctx(), 1313, 1), 1);
    ASSERT_TRUE(zelor::test::pollUntil([&] { return lines("ReadyJog ...") > ready && disabledWord() == 0; },
                                       zelor::test::kEventDeadline))
        << "the panel's jog enable never enabled the drives";
  }

  // The data server's channel, held from before the host starts.
  std::shared_ptr<zelor::test::LogChannelTap> channel15_ = zelor::test::LogChannelTap::shared(15);
  std::unique_ptr<zelor::test::ChildProcess> host_;
  zelor::test::HostRecordsView records_{kKeyValue};
};

constexpr Silence kWays[] = {Silence::kClose, Silence::kReset, Silence::kKeepConnection};
constexpr int kTries = 3;

TEST_F(JogDeadman, APendantJogStopsWhenThePendantGoesSilent) {
  ASSERT_NO_FATAL_FAILURE(enableFromPendant());
  int direction = 1;
  for (Silence way : kWays) {
    for (int attempt = 1; attempt <= kTries; ++attempt, direction = -direction) {
      const std::string what = std::string("pendant jog, ") + name(way) + ", try " + std::to_string(attempt);
      Pendant pendant;
      ASSERT_TRUE(pendant.connected());
      const double from = joint1();
      ASSERT_EQ(pendant.post("/panel/jog", armKeys(direction)), kTrue) << what;
      ASSERT_TRUE(joint1Moves(from)) << what << ": the jog never started";
      const double at = joint1();
      const auto silent = Clock::now();
      pendant.goSilent(way);
      ASSERT_NO_FATAL_FAILURE(expectStoppedAfterSilence(what, silent, at));
    }
  }
}

TEST_F(JogDeadman, AnAuxiliaryJogStopsWhenThePendantGoesSilent) {
  ASSERT_NO_FATAL_FAILURE(enableFromPendant());
  for (Silence way : kWays) {
    const std::size_t seen = channel15_->lines().size();
    Pendant pendant;
    ASSERT_TRUE(pendant.connected());
    ASSERT_EQ(pendant.post("/panel/auxJog", R"({"posBtns":[true],"negBtns":[false]})"), kTrue) << name(way);
    pendant.goSilent(way);
    EXPECT_TRUE(channel15_->waitFor("auxiliary jog stopped", zelor::test::kEventDeadline, 1, seen))
        << name(way) << ": the auxiliary axis's jog was never stopped";
  }
}

TEST_F(JogDeadman, APendantThatKeepsReportingKeepsItsJogAndAnotherPendantDoesNotHoldIt) {
  ASSERT_NO_FATAL_FAILURE(enableFromPendant());
  // The jogging pendant keeps reporting (its status exchange) past several
  // watchdog periods: its jog runs on.
  Pendant pendant("127.0.0.2");
  ASSERT_TRUE(pendant.connected());
  const double from = joint1();
  ASSERT_EQ(pendant.post("/panel/jog", armKeys(1)), kTrue);
  ASSERT_TRUE(joint1Moves(from));
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(pendant.send("GET", "/protocol/exchange", ""));
    ASSERT_NE(pendant.reply(), "");
    std::this_thread::sleep_for(100ms);
  }
  const double running = joint1();
  EXPECT_TRUE(joint1Moves(running)) << "the jog of a pendant that kept reporting stopped";

  // It goes silent while a tool on another address polls on: the jog stops.
  Pendant tool("127.0.0.3");
  ASSERT_TRUE(tool.connected());
  std::atomic<bool> done{false};
  std::thread polling([&] {
    while (!done) {
      if (!tool.send("GET", "/protocol/exchange", "") || tool.reply().empty()) break;
      std::this_thread::sleep_for(100ms);
    }
  });
  const double at = joint1();
  const auto silent = Clock::now();
  pendant.goSilent(Silence::kKeepConnection);
  expectStoppedAfterSilence("pendant jog, silent while another address polls", silent, at);
  done = true;
  polling.join();
  ASSERT_EQ(pendant.post("/panel/jog", kAllReleased), kTrue);
}

// Requests that find no route (an unknown method of a known type, an unknown
// type, a path cut short) are no sign of a pendant that still holds its key:
// a pendant sending only those goes silent for its jog.
TEST_F(JogDeadman, APendantsRequestsThatReachNoRouteDoNotHoldItsJog) {
  ASSERT_NO_FATAL_FAILURE(enableFromPendant());
  int direction = 1;
  for (const char* path : {"/panel/noSuchKey", "/noSuchType/state", "/panel"}) {
    Pendant pendant("127.0.0.2");
    ASSERT_TRUE(pendant.connected()) << path;
    const double from = joint1();
    ASSERT_EQ(pendant.post("/panel/jog", armKeys(direction)), kTrue) << path;
    ASSERT_TRUE(joint1Moves(from)) << path << ": the jog never started";
    std::atomic<bool> done{false};
    // From the pendant's address, each on a connection of its own: an error
    // reply may close the connection it came on.
    std::thread unrouted([&] {
      while (!done) {
        Pendant again("127.0.0.2");
        if (again.send("GET", path, "")) again.reply(2s);
        std::this_thread::sleep_for(100ms);
      }
    });
    const double at = joint1();
    expectStoppedAfterSilence(std::string("pendant sending only ") + path, Clock::now(), at);
    done = true;
    unrouted.join();
    direction = -direction;
  }
}

TEST_F(JogDeadman, ThePendantReportThatComesLastWinsBetweenTwoPendants) {
  ASSERT_NO_FATAL_FAILURE(enableFromPendant());
  int direction = 1;
  for (int delayMs : {0, 1, 2, 5, 10, 20, 50}) {
    Pendant pressing;
    Pendant releasing;
    ASSERT_TRUE(pressing.connected() && releasing.connected());
    const double from = joint1();
    // The press goes out first, the release delayMs later; both answered.
    ASSERT_TRUE(pressing.send("POST", "/panel/jog", armKeys(direction)));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ASSERT_TRUE(releasing.send("POST", "/panel/jog", kAllReleased));
    EXPECT_NE(pressing.reply(), "") << delayMs << " ms";
    EXPECT_EQ(releasing.reply(), kTrue) << delayMs << " ms";
    // Both pendants keep reporting: only the release can stop the jog.
    std::atomic<bool> done{false};
    std::thread reporting([&] {
      while (!done) {
        for (Pendant* p : {&pressing, &releasing}) {
          if (p->send("GET", "/protocol/exchange", "")) p->reply();
        }
        std::this_thread::sleep_for(100ms);
      }
    });
    const std::optional<Clock::time_point> still = stillSince();
    done = true;
    reporting.join();
    ASSERT_TRUE(still) << delayMs << " ms: the arm never stood";
    EXPECT_LT(std::fabs(joint1() - from), kRunAfterSilence)
        << delayMs << " ms: the jog ran on after the last report released every key: " << from << " -> "
        << joint1();
    direction = -direction;
  }
}

TEST_F(JogDeadman, APanelJogStopsWhenItsModbusMasterGoesSilent) {
  auto setup = std::make_unique<zelor::test::ModbusMaster>();
  ASSERT_TRUE(setup->connected());
  ASSERT_NO_FATAL_FAILURE(enterPanelJog(*setup));
  setup.reset();
  int key = 1314;
  for (Silence way : kWays) {
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      const std::string what = std::string("panel jog, ") + name(way) + ", try " + std::to_string(attempt);
      zelor::test::ModbusMaster master;
      ASSERT_TRUE(master.connected()) << what;
      // A fresh press of the key: released, then pressed.
      ASSERT_EQ(modbus_write_register(master.ctx(), 1314, 0), 1);
      ASSERT_EQ(modbus_write_register(master.ctx(), 1315, 0), 1);
      std::this_thread::sleep_for(450ms);  // the panel looks every 200 ms: it sees the release
      const double from = joint1();
      ASSERT_EQ(modbus_write_register(master.ctx(), key, 1), 1) << what;
      ASSERT_TRUE(joint1Moves(from)) << what << ": the jog never started";
      const double at = joint1();
      const auto silent = Clock::now();
      if (way == Silence::kClose) master.disconnect();
      if (way == Silence::kReset) {
        resetSocket(modbus_get_socket(master.ctx()));
        modbus_set_socket(master.ctx(), -1);
        master.disconnect();
      }
      ASSERT_NO_FATAL_FAILURE(expectStoppedAfterSilence(what, silent, at));
      key = key == 1314 ? 1315 : 1314;
      if (way == Silence::kKeepConnection) master.disconnect();
    }
  }
}

// Master A presses the key; master B writes the keys too (a release of a key
// that is not pressed, the pressed key's 1 again) and then only reads: the
// jog stays A's, and A's going away stops it.
TEST_F(JogDeadman, APanelJogBelongsToTheMasterThatPressedItWhateverOthersWrite) {
  auto setup = std::make_unique<zelor::test::ModbusMaster>();
  ASSERT_TRUE(setup->connected());
  ASSERT_NO_FATAL_FAILURE(enterPanelJog(*setup));
  setup.reset();
  for (Silence way : {Silence::kClose, Silence::kKeepConnection}) {
    const std::string what = std::string("A pressed, B wrote, A went silent: ") + name(way);
    auto pressing = std::make_unique<zelor::test::ModbusMaster>();
    zelor::test::ModbusMaster other;
    ASSERT_TRUE(pressing->connected() && other.connected()) << what;
    ASSERT_EQ(modbus_write_register(pressing->ctx(), 1314, 0), 1);
    std::this_thread::sleep_for(450ms);  // the panel looks every 200 ms: it sees the release
    const double from = joint1();
    ASSERT_EQ(modbus_write_register(pressing->ctx(), 1314, 1), 1) << what;
    ASSERT_TRUE(joint1Moves(from)) << what << ": the jog never started";
    ASSERT_EQ(modbus_write_register(other.ctx(), 1321, 0), 1) << what;
    ASSERT_EQ(modbus_write_register(other.ctx(), 1314, 1), 1) << what;
    // B keeps talking (reads only) for the rest of the test.
    std::atomic<bool> done{false};
    std::thread reading([&] {
      while (!done) {
        std::uint16_t keys[8] = {};
        if (modbus_read_registers(other.ctx(), 1314, 8, keys) != 8) break;
        std::this_thread::sleep_for(100ms);
      }
    });
    const double at = joint1();
    const auto silent = Clock::now();
    if (way == Silence::kClose) pressing.reset();
    expectStoppedAfterSilence(what, silent, at);
    done = true;
    reading.join();
    // The key A left pressed is released for the next round.
    ASSERT_EQ(modbus_write_register(other.ctx(), 1314, 0), 1);
  }
}

TEST_F(JogDeadman, APanelKeyLeftPressedStartsNoJog) {
  zelor::test::ModbusMaster master;
  ASSERT_TRUE(master.connected());
  ASSERT_NO_FATAL_FAILURE(enterPanelJog(master));
  const auto expectNoJogFor = [&](const std::string& what) {
    const double from = joint1();
    // A window of several panel ticks in which a jog would show.
    std::this_thread::sleep_for(1200ms);
    EXPECT_LT(std::fabs(joint1() - from), 0.01) << what << ": a key left at 1 started a jog";
  };

  // Across the jog enable: pressed, enable off and on with the key held.
  double from = joint1();
  ASSERT_EQ(modbus_write_register(master.ctx(), 1314, 1), 1);
  ASSERT_TRUE(joint1Moves(from));
  ASSERT_EQ(modbus_write_register(master.ctx(), 1313, 0), 1);
  ASSERT_TRUE(zelor::test::pollUntil([&] { return lines("stop jog , disable !") > 0; }, zelor::test::kEventDeadline));
  ASSERT_TRUE(stillSince());
  int ready = lines("ReadyJog ...");
  ASSERT_EQ(modbus_write_register(master.ctx(), 1313, 1), 1);
  ASSERT_TRUE(zelor::test::pollUntil([&] { return lines("ReadyJog ...") > ready; }, zelor::test::kEventDeadline));
  expectNoJogFor("jog enable 0 then 1");

  // A new press after the release jogs.
  ASSERT_EQ(modbus_write_register(master.ctx(), 1314, 0), 1);
  std::this_thread::sleep_for(450ms);
  from = joint1();
  ASSERT_EQ(modbus_write_register(master.ctx(), 1314, 1), 1);
  EXPECT_TRUE(joint1Moves(from)) << "a fresh press did not jog";

  // Across a stop: both keys of joint 1 stop the jog; the negative key let
  // go, the positive one still held.
  const int errors = lines("[HmiServer::DoJog is Error] [0] isPos: 1,isNeg: 1 !!!");
  ASSERT_EQ(modbus_write_register(master.ctx(), 1315, 1), 1);
  ASSERT_TRUE(zelor::test::pollUntil(
      [&] { return lines("[HmiServer::DoJog is Error] [0] isPos: 1,isNeg: 1 !!!") > errors; },
      zelor::test::kEventDeadline));
  ASSERT_TRUE(stillSince());
  ASSERT_EQ(modbus_write_register(master.ctx(), 1315, 0), 1);
  expectNoJogFor("both keys, then the negative one released");
  ASSERT_EQ(modbus_write_register(master.ctx(), 1314, 0), 1);
}

}  // namespace ZELOR_TEST_UNIT
