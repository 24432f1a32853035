// Vision cameras in Debian's lua5.3: one camera per network mode, loopback
// peers acting as the cameras.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// dump calls itself on nested tables, so a list of rows prints as {{1.0,2.0,3.0}}. The flat show
// helper could print only one level.
constexpr const char* kShow =
    "local function dump(v)\n"
    "  if type(v) ~= 'table' then return tostring(v) end\n"
    "  local parts = {}\n"
    "  for i = 1, #v do parts[i] = dump(v[i]) end\n"
    "  return '{' .. table.concat(parts, ',') .. '}'\n"
    "end\n"
    "local function show(label, ...)\n"
    "  local r = table.pack(...)\n"
    "  io.write('#', label, ' ', r.n)\n"
    "  for i = 1, r.n do io.write(' ', dump(r[i])) end\n"
    "  io.write('\\n')\n"
    "end\n";

// One camera entry in the fixture. In the tests, netMode 0 is reached by a peer that connects, 1
// connects to a listening TcpCamera, 2 receives from a local sender, and 3 triggers a peer at
// 127.0.0.2.
struct Camera {
  const char* name;
  int netMode;
  const char* ip;
  int port;
  int triggerMode;
  int dataLen;
  bool headTail;
};

// The fixture's cameras: one per network mode, with both trigger modes.
const Camera kCameras[] = {
    {"srv", 0, "127.0.0.1", 4600, 1, 3, false},   {"cli", 1, "127.0.0.1", 4601, 1, 3, false},
    {"udpl", 2, "127.0.0.1", 4602, 0, 3, false},  {"udpr", 3, "127.0.0.2", 4603, 1, 3, false},
    {"ht", 1, "127.0.0.1", 4604, 1, 3, true},     {"wide", 1, "127.0.0.1", 4605, 1, 9, false},
    {"refuse", 1, "127.0.0.1", 4606, 1, 3, false},
};

// Joins the entries into one object keyed by camera name. A comma is added only once the string
// holds more than the opening brace. Every camera uses split "," and frame gap ";", so
// "1,2,3;4,5;" is two frames.
void writeCameras() {
  std::string json = "{";
  for (const Camera& c : kCameras) {
    if (json.size() > 1) json += ",";
    json += std::string("\"") + c.name + "\": {\"installType\": 0, \"triggerMode\": " + std::to_string(c.triggerMode) +
            ", \"triggerForm\": \"T\", \"triggerIO\": 7, \"netMode\": " + std::to_string(c.netMode) +
            ", \"net\": {\"ip\": \"" + c.ip + "\", \"port\": " + std::to_string(c.port) +
            ", \"netTimeout\": 1000}, \"blockMode\": 0, \"blockTime\": 2000, \"IsRobotCalib\": 0, "
            "\"recvForm\": {\"head\": " + (c.headTail ? "true" : "false") + ", \"tail\": " +
            (c.headTail ? "true" : "false") + ", \"dataLen\": " + std::to_string(c.dataLen) +
            ", \"split\": \",\", \"frameGap\": \";\"}}";
  }
  json += "}";
  // create_directories also makes any missing parent directories before the file is written.
  const std::string dir = std::string(paths::kProjectDir) + "/process/vision";
  std::filesystem::create_directories(dir);
  writeFile(dir + "/params.json", json);
}

// The camera file is written again before every script, so each run reads the same cameras.
ProcessResult run(const std::string& body) {
  writeCameras();
  return runClean(kShow, body);
}

sockaddr_in address(const char* ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, ip, &addr.sin_addr);
  return addr;
}

// Collects data until nothing arrives for quiet, or until recv returns 0 (peer closed) or an
// error. Everything the plug-in sends on the connection ends up in one string.
std::string readAll(int fd, std::chrono::milliseconds quiet = 5000ms) {
  std::string out;
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// A camera that serves TCP on 127.0.0.1:port: sends its frames on connect
// and keeps what it receives until the plug-in closes.
class TcpCamera {
 public:
  // Binds and listens in the constructor, so the port is ready before the script starts. The
  // thread waits up to 20 s for a single connection, sends the frames at once, and then records
  // what arrives until the plug-in closes.
  TcpCamera(int port, std::string frames) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // SO_REUSEADDR lets later tests bind the same port again while an earlier connection on it is
    // still in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = address("127.0.0.1", port);
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 4) == 0;
    thread_ = std::thread([this, frames] {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
      const std::string got = readAll(fd);
      std::lock_guard lock(mutex_);
      received_ = got;
      close(fd);
    });
  }
  // Joins before closing the listener, because the thread may still be polling it.
  ~TcpCamera() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool bound() const { return bound_; }
  // Joins first, so the string is complete once the plug-in has closed the connection.
  std::string received() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int listener_ = -1;
  bool bound_ = false;
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

TEST(PluginCameras, TcpServerCameraOpensOnceAndSplitsFrames) {
  FakeRequestService fake;
  std::string received;
  // The plug-in listens on 4600 only after InitCam, so this thread retries the connection every 20
  // ms, up to 1000 times.
  std::thread camera([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = address("127.0.0.1", 4600);
    for (int i = 0; i < 1000; ++i) {
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    // Gathers everything sent to this peer: the trigger form "T" and then the text "hello".
    std::string trigger = readAll(fd, 10000ms);
    received = trigger;
    close(fd);
  });
  const ProcessResult r = run(
      "show('init', InitCam('srv'))\nshow('again', InitCam('srv'))\nshow('trig', TriggerCam('srv'))\n"
      "show('send', SendCam('srv', 'hello'))\nshow('destroy', DestryCam('srv'))\n"
      "show('never', DestryCam('never'))\nshow('closed', SendCam('srv', 'x'))\n");
  camera.join();
  EXPECT_EQ(line(r.out, "init"), "1 0");
  // A second InitCam on an open camera returns 0 and logs the found message instead of opening it
  // again.
  EXPECT_EQ(line(r.out, "again"), "1 0");
  EXPECT_NE(r.out.find("finded cam named srv,do not need to init!\n"), std::string::npos);
  EXPECT_EQ(line(r.out, "trig"), "1 0");
  EXPECT_EQ(line(r.out, "send"), "1 0");
  EXPECT_EQ(line(r.out, "destroy"), "1 0");
  // Destroying an unknown name still returns 0. After srv is destroyed, SendCam returns 1.
  EXPECT_EQ(line(r.out, "never"), "1 0");
  EXPECT_EQ(line(r.out, "closed"), "1 1");
  EXPECT_EQ(received, "Thello");
}

TEST(PluginCameras, TcpClientCameraReceivesNumbersAndTexts) {
  FakeRequestService fake;
  // The second frame, "4,5", has only two of the three fields. It is logged by handleOnePoint
  // rather than returned.
  TcpCamera numbers(4601, "1,2,3;4,5;");
  TcpCamera heads(4604, "H,1,2,3,T;");
  ASSERT_TRUE(numbers.bound() && heads.bound());
  const ProcessResult r = run(
      "show('init', InitCam('cli'))\nshow('again', InitCam('cli'))\nshow('trig', TriggerCam('cli'))\n"
      "show('recv', RecvCam('cli'))\nshow('timeout', RecvCam('cli'))\n"
      "show('ht', InitCam('ht'), RecvCam('ht', 'number'))\nDestryCam('cli')\nDestryCam('ht')\n");
  EXPECT_EQ(line(r.out, "init"), "1 0");
  EXPECT_EQ(line(r.out, "again"), "1 0");
  EXPECT_EQ(line(r.out, "trig"), "1 0");
  EXPECT_EQ(line(r.out, "recv"), "3 2 1 {{1.0,2.0,3.0}}");
  EXPECT_NE(r.out.find("[VisionCam::handleOnePoint] string :4,5\n"), std::string::npos);
  // By now the numbers camera has sent all its frames, so this call waits and gets an empty table.
  EXPECT_EQ(line(r.out, "timeout"), "3 1 0 {}");
  // The camera with head and tail sends "H,1,2,3,T;". Its three numbers still come back as one
  // row.
  EXPECT_EQ(line(r.out, "ht"), "4 0 0 1 {{1.0,2.0,3.0}}");
  // Only the trigger was sent to this camera, so it recorded just "T".
  EXPECT_EQ(numbers.received(), "T");
}

TEST(PluginCameras, StringsModeKeepsTheTexts) {
  FakeRequestService fake;
  // The second frame starts with a 40-character field, and the expected result keeps only 19 of
  // those characters.
  TcpCamera texts(4601, "ab,cd,ef;" + std::string(40, 'x') + ",b,c;");
  ASSERT_TRUE(texts.bound());
  const ProcessResult r = run("InitCam('cli')\nshow('recv', RecvCam('cli', 'string'))\nDestryCam('cli')\n");
  EXPECT_EQ(line(r.out, "recv"), "3 0 2 {{ab,cd,ef},{" + std::string(19, 'x') + ",b,c}}");
}

TEST(PluginCameras, RefusedClientCameraIsTriedAgain) {
  FakeRequestService fake;
  const std::string marker = "/tmp/camera_refused";
  std::unique_ptr<TcpCamera> camera;
  // The camera starts only once the script has created the marker file. The first InitCam finds no
  // listener and returns 1, and the script's loop then retries every 20 ms.
  std::thread starter([&] {
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(20ms);
    // An empty frame string means this camera sends nothing and only records the trigger.
    camera = std::make_unique<TcpCamera>(4606, "");
  });
  const ProcessResult r = run(
      "show('first', InitCam('refuse'))\n"
      "io.open('" + marker + "', 'w'):close()\n"
      "local code\n"
      "for i = 1, 500 do code = InitCam('refuse'); if code == 0 then break end; Sleep(20) end\n"
      "show('later', code)\nshow('trig', TriggerCam('refuse'))\nDestryCam('refuse')\n"
      "show('wide', InitCam('wide'))\nshow('widetrig', TriggerCam('wide'))\n");
  starter.join();
  std::filesystem::remove(marker);
  EXPECT_EQ(line(r.out, "first"), "1 1");
  EXPECT_EQ(line(r.out, "later"), "1 0");
  EXPECT_EQ(line(r.out, "trig"), "1 0");
  EXPECT_EQ(camera->received(), "T");
  // With dataLen 9, InitCam fails. TriggerCam then returns no values, so the line shows a count of
  // 0.
  EXPECT_EQ(line(r.out, "wide"), "1 1") << "nine fields do not fit the scan buffers";
  EXPECT_EQ(line(r.out, "widetrig"), "0") << "the wide camera was not kept";
}

TEST(PluginCameras, UdpCameras) {
  FakeRequestService fake;
  fake.setAllDone(true);
  // The remote camera answers its trigger.
  const int remote = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in remoteAddr = address("127.0.0.2", 4603);
  ASSERT_EQ(bind(remote, reinterpret_cast<sockaddr*>(&remoteAddr), sizeof remoteAddr), 0);
  std::thread remoteCamera([remote] {
    char buffer[64];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    pollfd p{remote, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return;
    const ssize_t n = recvfrom(remote, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n == 1 && buffer[0] == 'T') sendto(remote, "7,8,9;", 6, 0, reinterpret_cast<sockaddr*>(&from), length);
  });
  // The local camera's frames go to the plug-in's bound port until it has read one.
  std::atomic<bool> stop{false};
  // Sends a frame every 20 ms until stopped, because datagrams sent before the plug-in binds 4602
  // are lost.
  std::thread localCamera([&stop] {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = address("127.0.0.1", 4602);
    for (int i = 0; i < 1000 && !stop.load(); ++i) {
      sendto(fd, "1,2,3;", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(20ms);
    }
    close(fd);
  });
  const ProcessResult r = run(
      "show('remote', InitCam('udpr'), TriggerCam('udpr'))\nshow('rrecv', RecvCam('udpr'))\n"
      "show('local', InitCam('udpl'))\nshow('lrecv', RecvCam('udpl'))\n"
      "local t0 = Systime()\nshow('edge', TriggerCam('udpl'))\nshow('took', Systime() - t0 >= 50)\n");
  stop.store(true);
  localCamera.join();
  remoteCamera.join();
  close(remote);
  EXPECT_EQ(line(r.out, "remote"), "2 0 0");
  EXPECT_EQ(line(r.out, "rrecv"), "3 0 1 {{7.0,8.0,9.0}}");
  EXPECT_EQ(line(r.out, "local"), "1 0");
  EXPECT_EQ(line(r.out, "lrecv"), "3 0 1 {{1.0,2.0,3.0}}");
  EXPECT_EQ(line(r.out, "edge"), "1 0");
  EXPECT_EQ(line(r.out, "took"), "1 true");
  // Id 131 requests come from the edge trigger. Their first four bytes are 7, the fixture's
  // triggerIO, and the second four bytes go from 0 to 1.
  std::vector<SeenFrame> outputs;
  for (const SeenFrame& f : fake.frames())
    if (f.id() == 131) outputs.push_back(f);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].control(), 0x01);
  EXPECT_EQ(outputs[0].params(), (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(outputs[1].control(), 0x01);
  EXPECT_EQ(outputs[1].params(), (std::vector<std::uint8_t>{7, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(PluginCameras, WrongArgumentsRaiseCameraAlarms) {
  struct Case {
    const char* call;
    std::int32_t code;
  };
  const Case cases[] = {{"InitCam()", 49425},         {"InitCam(5)", 49426},          {"InitCam('nosuch')", 49427},
                        {"TriggerCam('a', 1)", 49441}, {"TriggerCam(5)", 49442},       {"TriggerCam('cli')", 49443},
                        {"SendCam('cli')", 49427},     {"SendCam(5, 'x')", 49458},     {"SendCam('cli', 5)", 49459},
                        {"RecvCam()", 49473},          {"RecvCam(5)", 49474},          {"RecvCam('cli', 5)", 49475},
                        {"DestryCam()", 49489},        {"DestryCam(5)", 49490}};
  for (const Case& c : cases) {
    // A new fake for each case, so the alarm flag starts clear and the code read after the call
    // belongs to that call alone.
    FakeRequestService fake;
    const ProcessResult r = run(std::string("show('x', pcall(function() return ") + c.call + " end))\n");
    // "1 true" means pcall succeeded and the call returned no values.
    EXPECT_EQ(line(r.out, "x"), "1 true") << c.call << ": no result and no Lua error";
    std::int32_t code = 0;
    // The code stays 0 unless the flag is set, so a case that raises no alarm fails against its
    // expected code.
    if (fake.memory()->alarmFlag != 0) std::memcpy(&code, fake.memory()->alarmCode, 4);
    EXPECT_EQ(code, c.code) << c.call;
  }
  FakeRequestService fake;
  // RecvCam on a camera that was never opened gives 1, 0 and an empty table. Only DestryCam
  // exists, so DestroyCam is nil.
  const ProcessResult r = run("show('closed', RecvCam('cli'))\nshow('nil', DestroyCam)\n");
  EXPECT_EQ(line(r.out, "closed"), "3 1 0 {}");
  EXPECT_EQ(line(r.out, "nil"), "1 nil");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
