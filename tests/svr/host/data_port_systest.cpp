// The data port of the real libquillon with the real kernel in the PLC-runtime
// stand-in, as clients see it: curl on the HTTP server and a libmodbus
// master on the status slave.
#include <modbus/modbus.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/wait_for.h"

#include "install_paths.h"
#include "lib/common/ipc/real_time_data.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/ipc/semlib.h"
#include "lib/common/protocol/plc_status_record.h"
#include "sim/log_reader/log_queue_reader.h"
#include "sim/plc_host/host_records.h"
#include "tests/clients/http_client.h"
#include "tests/clients/modbus_master.h"
#include "tests/harness/process.h"
#include "tests/svr/support/host_observers.h"
#include "tests/svr/support/plc_host_run.h"
#include "tests/svr/support/script_alarm.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::kHostErr;
using zelor::test::kHostFifoLog;
using zelor::test::pollUntil;
using zelor::test::readWholeFile;

// Runs the data server in the host process under this key and checks it from outside: curl on HTTP
// port 12345, a Modbus master on the status slave, shared memory for the host's record, and
// channel 15 for log lines. curl() runs the binary and splits its -i output into status, headers
// and body. The fixture launches the host and waits for /properties/axis to answer. On teardown it
// kills any host still running, removes the host's log files and drains the channel. Each test
// starts its own host and stops it with SIGTERM, expecting exit status 0.
constexpr const char* kKey = "0x5A30";
// The same key as kKey, in numeric form for the record view.
constexpr key_t kKeyValue = 0x5A30;
constexpr int kChannel15 = 15;
const std::string kBase = "http://127.0.0.1:12345";

struct Curl {
  int exitCode = -1;
  int status = 0;       // 0: no status line
  std::string headers;  // with the status line
  std::string body;
};

// curl with the given arguments and URL path; headers and body apart.
Curl curl(const std::string& path, std::vector<std::string> args = {},
          int maxTime = static_cast<int>(zelor::test::kEventDeadline.count())) {
  // -sS hides progress but keeps error messages, -i puts the headers before the body, and
  // --max-time bounds the whole call.
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "-i", "--max-time", std::to_string(maxTime)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(kBase + path);
  const auto r = zelor::test::runProcess(argv);
  Curl c;
  c.exitCode = r.exitCode;
  // The first blank line splits headers from body; without one everything stays in headers and
  // body is empty.
  const std::size_t split = r.out.find("\r\n\r\n");
  c.headers = r.out.substr(0, split);
  if (split != std::string::npos) c.body = r.out.substr(split + 4);
  // E.g. "HTTP/1.1 503 Failed url" gives 503; output that starts any other way leaves status 0.
  if (r.out.rfind("HTTP/1.1 ", 0) == 0) c.status = std::atoi(r.out.c_str() + 9);
  return c;
}

// A 1-s probe, so polling it retries quickly while the server starts.
bool httpReady() { return curl("/properties/axis", {}, 1).status == 200; }

class DataPort : public ::testing::Test {
 protected:
  void TearDown() override {
    // Only a host that a failed assertion left running is still here; stop() has already reset
    // host_ otherwise.
    if (host_) host_->stop(SIGKILL, 5s);
    unlink(kHostFifoLog);
    unlink(kHostErr);
    // Empties channel 15, so this test's lines don't reach the next test's counts.
    zelor::sim::drainLogChannel(kChannel15);
  }

  void launch(const std::vector<std::string>& extra = {}) {
    host_ = std::make_unique<zelor::test::ChildProcess>(zelor::test::dataServerHostCommand(kKey, extra));
  }
  void start() {
    launch();
    ASSERT_TRUE(pollUntil(httpReady, zelor::test::kStartUpDeadline)) << readWholeFile(kHostErr);
  }
  int stop() {
    const int status = host_->stop(SIGTERM, zelor::test::kStopDeadline);
    host_.reset();
    return status;
  }

  // The host's record in shared memory, read and written by the tests with atomic_ref.
  zelor::sim::PlcHostRecords& records() { return records_.get(); }

  int countLines(const std::string& text) { return lines_.count(text); }

  std::unique_ptr<zelor::test::ChildProcess> host_;
  zelor::test::HostRecordsView records_{kKeyValue};
  zelor::test::ChannelLines lines_{kChannel15};
};

TEST_F(DataPort, RoutingAnswersThroughCurl) {
  // The pendant in control, so that its debugger routes act.
  const std::string remoteFile = std::string(zelor::paths::kProjectDir) + "/settings/function/remoteControl.json";
  const std::string remoteBefore = readWholeFile(remoteFile);
  // tp mode puts the pendant in control; the old content is written back after the host stops.
  std::ofstream(remoteFile, std::ios::trunc) << R"({"name": "", "mode": "tp"})";
  start();
  struct Case {
    std::vector<std::string> args;
    const char* path;
    int status;
    const char* reason;  // of an error, in the status line
    const char* body;    // of a 200
  };
  // A POST with an empty JSON object, for routes that read a body.
  const std::vector<std::string> post = {"-X", "POST", "-d", "{}"};
  // Unroutable paths answer 503 or 405, with the reason in the status line; for 200 cases the body
  // must match exactly.
  const Case cases[] = {
      {{}, "/", 503, "Failed url", nullptr},
      {{}, "/x", 503, "Failed param", nullptr},
      {{}, "/settings", 503, "Failed param", nullptr},
      {{}, "/nosuch/x", 405, "Method type not found", nullptr},
      {{"--path-as-is"}, "//x", 405, "Method type not found", nullptr},
      {{}, "/settings/nosuch", 405, "Method not found", nullptr},
      {{}, "/properties/axis?x=1", 405, "Method not found", nullptr},
      {post, "/properties/axis", 200, nullptr, "{\"status\":false}"},
      {post, "/interface/updateFile", 200, nullptr, "{\"status\":true}"},
      {{}, "/debugger/stepOver", 200, nullptr, "{\"status\":true}"},
      {{}, "/connection/state", 200, nullptr, "{\"value\":\"connected\"}"},
  };
  for (const Case& c : cases) {
    const Curl r = curl(c.path, c.args);
    countLines("");  // the log queue holds a few lines only
    EXPECT_EQ(r.exitCode, 0) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.headers;
    if (c.reason != nullptr) {
      // E.g. "503 Failed url" must appear among the headers.
      EXPECT_NE(r.headers.find(std::to_string(c.status) + " " + c.reason), std::string::npos) << r.headers;
    }
    if (c.body != nullptr) {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
  }
  const Curl axis = curl("/properties/axis");
  EXPECT_NE(axis.headers.find("Content-Type: application/json;charset=utf-8"), std::string::npos) << axis.headers;
  EXPECT_NE(axis.body.find("\"axis\""), std::string::npos);
  EXPECT_NE(axis.body.find("4"), std::string::npos);
  EXPECT_NE(curl("/properties/businessType").body.find("\"industry\""), std::string::npos);
  // Requests are logged by uri, but /connection/state never shows up in the log.
  EXPECT_TRUE(pollUntil([&] { return countLines("uri : /properties/axis") > 0; }, zelor::test::kEventDeadline));
  EXPECT_EQ(countLines("uri : /connection/state"), 0);

  // Answered at once, before its handler; one reply only.
  robotMap& map = robotMap::instance();
  // Cleared first, so the 1 read after the reply can only come from this request.
  map.storeWord(robot_map::kScriptStatus, 0);
  const Curl run = curl("/debugger/run", {"-X", "POST", "-d", "{}"});
  EXPECT_EQ(run.status, 200);
  EXPECT_EQ(run.body, "{\"status\":true}");
  EXPECT_EQ(map.loadWord(robot_map::kScriptStatus), 1u);
  EXPECT_EQ(stop(), 0);
  // Restores the remoteControl file read before the test.
  std::ofstream(remoteFile, std::ios::trunc) << remoteBefore;
}

TEST_F(DataPort, FailedAndOversizedRequestsLeaveTheServerClean) {
  start();
  EXPECT_EQ(curl("/interface/hardware").status, 500);
  // The error reply doesn't carry over into the next reply: axis is still a JSON object without
  // "not support".
  const Curl axis = curl("/properties/axis");
  EXPECT_EQ(axis.status, 200);
  EXPECT_EQ(axis.body.find("not support"), std::string::npos) << axis.body;
  EXPECT_EQ(axis.body.front(), '{') << axis.body;

  const std::string bodyFile = "/tmp/data_port_body";
  // 2 << 20 is 2 MiB of spaces, which the server refuses with 413.
  std::ofstream(bodyFile) << std::string(2 << 20, ' ');
  EXPECT_EQ(curl("/interface/hardware", {"-X", "POST", "--data-binary", "@" + bodyFile}).status, 413);
  // A body of about 9 KB passes the size limit and is answered 500 by the route.
  std::ofstream(bodyFile, std::ios::trunc) << "{\"enable\":false,\"pad\":\"" << std::string(9000, 'x') << "\"}";
  EXPECT_EQ(curl("/interface/hardware", {"-X", "POST", "--data-binary", "@" + bodyFile}).status, 500);
  unlink(bodyFile.c_str());
  EXPECT_EQ(curl("/properties/axis").status, 200);
  EXPECT_EQ(stop(), 0);
}

TEST_F(DataPort, NoAnswerWhileTheHostHoldsItsCycles) {
  launch({"--hold"});
  ASSERT_TRUE(pollUntil([] { return readWholeFile(kHostErr).find("holding") != std::string::npos; },
                        zelor::test::kStartUpDeadline));
  const Curl held = curl("/properties/axis", {}, 1);
  // 28 is curl's time-out exit: while the host holds, the 1-s call gets no status line.
  EXPECT_EQ(held.exitCode, 28);
  EXPECT_EQ(held.status, 0);
  // SIGUSR1 ends the hold, and the server must then answer within kEventDeadline.
  kill(host_->pid(), SIGUSR1);
  EXPECT_TRUE(pollUntil(httpReady, zelor::test::kEventDeadline));
  EXPECT_EQ(stop(), 0);
}

// A connection that stops half-way through its request is closed after the
// port's 10 s time-out; the others are served meanwhile.
TEST_F(DataPort, AStalledRequestIsClosedAfterTheTimeOut) {
  start();
  const int stalled = zelor::test::connectLoopback(12345);
  ASSERT_GE(stalled, 0);
  // Headers without the final blank line, so the server keeps waiting for the rest of the request.
  const std::string part = "GET /properties/axis HTTP/1.1\r\nHost: x\r\n";
  ASSERT_EQ(send(stalled, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
  const auto sentAt = std::chrono::steady_clock::now();
  EXPECT_EQ(curl("/properties/axis").status, 200) << "served beside the stalled one";
  bool closed = false;
  ASSERT_TRUE(pollUntil(
      [&] {
        // Returns once the socket is readable: a recv of 0 or an error means the server closed it,
        // while data means it answered instead.
        pollfd p{stalled, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return false;
        char buf[256];
        closed = recv(stalled, buf, sizeof buf, MSG_DONTWAIT) <= 0;
        return true;
      },
      30s))
      << "never closed";
  const auto after = std::chrono::steady_clock::now() - sentAt;
  EXPECT_TRUE(closed);
  // At least 9 s against the 10 s time-out, leaving a margin for the timer.
  EXPECT_GE(after, 9s);
  close(stalled);
  EXPECT_EQ(stop(), 0);
}

// The Modbus master sees the live record and the simulated arm's joints.
TEST_F(DataPort, ModbusMasterSeesTheLiveRecordAndTheJoints) {
  start();
  const auto connecting = std::chrono::steady_clock::now();
  zelor::test::ModbusMaster master;
  ASSERT_TRUE(master.connected());
  // The connect must take under 1 s.
  EXPECT_LT(std::chrono::steady_clock::now() - connecting, 1s);
  EXPECT_EQ(records().plcStatus[offsetof(PlcStatusRecord, runStatus)], 1);

  // Posted first, since the mode 4 expected below follows from enable being off.
  ASSERT_EQ(curl("/interface/hardware", {"-X", "POST", "-d", "{\"enable\": false}"}).status, 200);
  std::uint16_t test[4] = {};
  std::uint16_t mode = 0;
  const bool live = pollUntil(
      [&] {
        std::uint64_t value = 0;
        // The test value, read from four registers at 1024 and put back together as 64 bits in
        // host byte order.
        if (!master.readInputs(1024, 4, test) || !master.readInputs(1012, 1, &mode)) return false;
        std::memcpy(&value, test, sizeof value);
        // Not enabled: the data server's duty keeps the enable-off word at 1
        // while the kernel's hand-teach flag is set.
        return value == kRealTimeTestValue && mode == 4;
      },
      20s);
  EXPECT_TRUE(live) << "RobotMode " << mode;
  std::uint16_t joint[2] = {};
  // Joint 1 as a float in registers 202 and 203, compared with the record's actual position to
  // within 1e-3.
  ASSERT_TRUE(master.readInputs(202, 2, joint));
  float joint1 = 0.0f;
  std::memcpy(&joint1, joint, sizeof joint1);
  EXPECT_NEAR(joint1, static_cast<float>(records().axesGroup.m_Joints[0].m_ActPosition), 1e-3);
  master.disconnect();
  EXPECT_EQ(stop(), 0);
}

std::uint8_t* attachMemory(int id) {
  // Gets, creating it if needed, a 4096-byte System V segment keyed by ftok of the install root
  // and id, and attaches it; null on failure. Callers detach with shmdt.
  const int shmid = shmget(ftok(zelor::paths::kRoot, id), 4096, IPC_CREAT | 0666);
  void* at = shmid >= 0 ? shmat(shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<std::uint8_t*>(at);
}

// Four 16-bit registers copied bit for bit into a double.
double doubleAt(const std::uint16_t* registers) {
  double v = 0.0;
  std::memcpy(&v, registers, sizeof v);
  return v;
}

// The cyclic monitor on the host's record, through the stand-in's cycles.
TEST_F(DataPort, TheMonitorSignsTheHostRecordFollowsItsModesAndForwardsScriptAlarms) {
  start();
  AxesGroupRef& g = records().axesGroup;
  const auto word = [](std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w).load(); };
  // Checked right after start: the monitor has signed the record.
  EXPECT_EQ(word(g.m_Signature), 0xAB010001u);
  EXPECT_EQ(std::atomic_ref<std::int32_t>(g.m_LightCode).load(), 1);
  const double pair = 12.5;
  // A value written into m_JointPair must appear at the start of segment 996.
  std::memcpy(g.m_JointPair, &pair, sizeof pair);
  std::uint8_t* pairs = attachMemory(996);
  ASSERT_NE(pairs, nullptr);
  EXPECT_TRUE(pollUntil([&] { return std::memcmp(pairs, &pair, sizeof pair) == 0; }, zelor::test::kEventDeadline));
  shmdt(pairs);

  // The completion waits for the hardware flag to be cleared.
  std::atomic_ref<std::uint32_t>(g.m_AppMode).store(2);
  // For 300 ms the completion must stay 0 while the hardware flag is set; only the POST that
  // follows lets it become 1.
  EXPECT_TRUE(zelor::test::staysFalse([&] { return word(g.m_AppModeDone) != 0u; }, 300ms))
      << "completed with the hardware flag set";
  ASSERT_EQ(curl("/interface/hardware", {"-X", "POST", "-d", "{\"enable\": false}"}).status, 200);
  EXPECT_TRUE(pollUntil([&] { return word(g.m_AppModeDone) == 1; }, zelor::test::kEventDeadline));

  const auto logged = [&](const std::string& text) {
    // Exactly one line each: a change is logged once, not on every cycle.
    return pollUntil([&] { return countLines(text) == 1; }, zelor::test::kEventDeadline);
  };
  std::atomic_ref<std::uint32_t>(g.m_AutoMode).store(2);
  EXPECT_TRUE(logged("monitor: controlType change to auto"));
  std::atomic_ref<std::uint32_t>(g.m_AutoMode).store(0);
  EXPECT_TRUE(logged("monitor: controlType change to manual"));
  std::atomic_ref<std::uint32_t>(g.m_EnableState).store(1);
  EXPECT_TRUE(logged("monitor: three position switch change to enable"));

  semlib_shm* shm = zelor::test::raiseScriptAlarm(4242);
  ASSERT_NE(shm, nullptr);
  // The monitor logs the script alarm's id and clears its flag in the script's segment.
  EXPECT_TRUE(logged("GET ALARMS: alarm ID: 4242"));
  EXPECT_EQ(std::atomic_ref<std::uint8_t>(shm->alarmFlag).load(), 0);
  shmdt(shm);
  zelor::test::ModbusMaster master;
  ASSERT_TRUE(master.connected());
  std::uint16_t alarm = 0;
  std::uint16_t mode = 0;
  EXPECT_TRUE(pollUntil(
      [&] {
        // Input register 0 must carry the alarm id and register 1012 the value 9, both within 15
        // s.
        return master.readInputs(0, 1, &alarm) && master.readInputs(1012, 1, &mode) && alarm == 4242 && mode == 9;
      },
      15s))
      << alarm << " " << mode;
  master.disconnect();
  EXPECT_EQ(stop(), 0);
}

// Servo and payload requests of memory 67, carried out by the 200 ms tick; the
// payload reaches the record's Load and centre registers.
TEST_F(DataPort, PayloadAndServoRequestsReachTheLoadRegisters) {
  start();
  zelor::test::ModbusMaster master;
  ASSERT_TRUE(master.connected());
  std::uint16_t test[4] = {};
  // Waits for the live record first, so later register reads show the data server's values.
  ASSERT_TRUE(pollUntil(
      [&] {
        countLines("");  // the log queue holds a few lines only
        std::uint64_t value = 0;
        if (!master.readInputs(1024, 4, test)) return false;
        std::memcpy(&value, test, sizeof value);
        return value == kRealTimeTestValue;
      },
      20s));
  std::uint16_t load[16] = {};  // Load, CenterX, CenterY, CenterZ
  ASSERT_TRUE(master.readInputs(1584, 16, load));
  // Centre Z is kept to compare after the payload request.
  const double centreZ = doubleAt(load + 12);
  const double loadBefore = doubleAt(load);

  std::uint8_t* request = attachMemory(67);
  ASSERT_NE(request, nullptr);
  // Request layout in segment 67: index at 0, flag byte at 4, floats at 8, 12, 16 and mass at 20.
  // The flag is raised last so the data is already in place, and post waits until the data server
  // clears it.
  const auto post = [&](std::int32_t index, float v8, float v12, float v16, float mass) {
    std::memset(request, 0, 28);
    std::memcpy(request, &index, 4);
    std::memcpy(request + 8, &v8, 4);
    std::memcpy(request + 12, &v12, 4);
    std::memcpy(request + 16, &v16, 4);
    std::memcpy(request + 20, &mass, 4);
    std::atomic_ref<std::uint8_t>(request[4]).store(1);
    return pollUntil(
        [&] {
          countLines("");
          return std::atomic_ref<std::uint8_t>(request[4]).load() == 0;
        },
        zelor::test::kEventDeadline);
  };
  // A servo request: the level is logged, the payload stays.
  ASSERT_TRUE(post(3, 0, 0, 0, 0));
  EXPECT_TRUE(pollUntil([&] { return countLines("driver level 3") == 1; }, zelor::test::kEventDeadline));
  EXPECT_TRUE(zelor::test::staysFalse(
      [&] { return !master.readInputs(1584, 16, load) || doubleAt(load) != loadBefore; }, 500ms, 20ms))
      << "the payload changed";

  // Index 0 is a payload: the load must become 2.5, centres X and Y 10 and 20, while centre Z
  // keeps its earlier value.
  ASSERT_TRUE(post(0, 10.0f, 20.0f, 30.0f, 2.5f));
  EXPECT_TRUE(pollUntil([&] { return master.readInputs(1584, 16, load) && doubleAt(load) == 2.5; },
                        zelor::test::kEventDeadline));
  EXPECT_EQ(doubleAt(load + 4), 10.0);
  EXPECT_EQ(doubleAt(load + 8), 20.0);
  EXPECT_EQ(doubleAt(load + 12), centreZ);

  // Refused: out of range, or not finite; the flag is cleared all the same.
  ASSERT_TRUE(post(0, 1.0f, 1.0f, 1.0f, 25.0f));
  // A NaN is not finite; together with the mass above, that makes two refusals logged.
  ASSERT_TRUE(post(0, 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f));
  EXPECT_TRUE(pollUntil([&] { return countLines("servo/payload request refused") == 2; }, zelor::test::kEventDeadline));
  EXPECT_TRUE(
      zelor::test::staysFalse([&] { return !master.readInputs(1584, 16, load) || doubleAt(load) != 2.5; }, 500ms, 20ms))
      << "a refused request changed the payload";
  // Centre Y is still 20 from the accepted payload.
  EXPECT_EQ(doubleAt(load + 8), 20.0);
  shmdt(request);
  master.disconnect();
  EXPECT_EQ(stop(), 0);
}

}  // namespace ZELOR_TEST_UNIT
