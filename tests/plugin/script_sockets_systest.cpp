// Script TCP and UDP sockets in Debian's lua5.3 against loopback peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// dump(v) writes a value, tables with their keys sorted; show(label, ...)
// prints "#label <count> <values>".
constexpr const char* kShow =
    "local function dump(v)\n"
    "  if type(v) ~= 'table' then return tostring(v) end\n"
    "  local keys = {}\n"
    "  for k in pairs(v) do keys[#keys + 1] = k end\n"
    "  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
    "  local parts = {}\n"
    "  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. dump(v[k]) end\n"
    "  return '{' .. table.concat(parts, ',') .. '}'\n"
    "end\n"
    "local function show(label, ...)\n"
    "  local r = table.pack(...)\n"
    "  io.write('#', label, ' ', r.n)\n"
    "  for i = 1, r.n do io.write(' ', dump(r[i])) end\n"
    "  io.write('\\n')\n"
    "end\n";

// Runs Lua scripts through runClean with the kShow helpers in front, and compares each "#label"
// line the script prints: the count of returned values followed by each value. Loopback peers play
// the other side. TcpPeer accepts one connection per action on its own thread, sendThenWait sends
// bytes and then reads until the script closes or goes quiet, and the UDP tests use plain sockets.
// The script runs to its end before any peer thread is joined, so each peer must finish on its
// own. readAll's quiet time and TcpPeer's bounded accept wait see to that.
ProcessResult run(const std::string& body) { return runClean(kShow, body); }

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Bytes until the peer closes or nothing comes for quiet.
std::string readAll(int fd, std::chrono::milliseconds quiet = 3000ms) {
  std::string out;
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or error ends the read. quiet bounds the gap between chunks, not the total time.
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Zero means the peer closed; an error also returns what was collected so far.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// A TCP server on 127.0.0.1:port that runs one action per accepted connection.
class TcpPeer {
 public:
  using Action = std::function<void(int fd)>;
  // The listener is bound and listening before the thread starts, so a script started after
  // construction finds it. SO_REUSEADDR lets the same port bind again in a later test.
  TcpPeer(int port, std::vector<Action> actions) : actions_(std::move(actions)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback(port);
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 4) == 0;
    thread_ = std::thread([this] {
      for (Action& action : actions_) {
        pollfd p{listener_, POLLIN, 0};
        // No connection within 20 s ends the thread and skips the remaining actions, so the
        // destructor's join cannot hang.
        if (poll(&p, 1, 20000) <= 0) return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // Each action finishes and its connection is closed before the next is accepted, so
        // connections are served strictly in order.
        action(fd);
        close(fd);
      }
    });
  }
  // Joins before closing the listener, so it stays open while actions remain.
  ~TcpPeer() {
    thread_.join();
    close(listener_);
  }
  bool bound() const { return bound_; }

 private:
  std::vector<Action> actions_;
  int listener_ = -1;
  bool bound_ = false;
  std::thread thread_;
};

TcpPeer::Action sendThenWait(std::string bytes) {
  // bytes is captured by value so it outlives the caller. Reading afterwards keeps the connection
  // open until the script closes it, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in
  // the test.
  return [bytes](int fd) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    readAll(fd);
  };
}

TEST(PluginSockets, IdsCountDownWithinOneSecondAndLongAddressesAreRefused) {
  FakeRequestService fake;
  // Repeats until both sockets are created within one second, since ids are compared with
  // os.time(): the first equals the time, the second is one less.
  const ProcessResult r = run(
      "local a, b\n"
      "repeat\n"
      "  local t = os.time()\n"
      "  local e1, x = TCPCreate(false, '127.0.0.1', 4100)\n"
      "  local e2, y = TCPCreate(false, '127.0.0.1', 4101)\n"
      "  if os.time() == t then a, b = x, y; show('same', e1, e2, x - t, y - t)\n"
      "  else TCPDestroy(x); TCPDestroy(y) end\n"
      "until a\n"
      "show('long', TCPCreate(false, '1234567890123456789012345', 4100))\n"
      "show('long20', UDPCreate(false, '12345678901234567890', 4100))\n"
      "show('port', TCPCreate(true, '127.0.0.1', 70000))\n"
      "show('type', TCPCreate(1, '127.0.0.1', 4100))\n"
      "show('unknown', TCPDestroy(12), TCPStart(12, 1), TCPWrite(12, 'x'), UDPWrite(12, 'x'))\n");
  EXPECT_EQ(line(r.out, "same"), "4 0 0 0 -1");
  // An address of 25 or 20 characters, port 70000 and a non-boolean first argument each give code
  // 1 and id 0.
  EXPECT_EQ(line(r.out, "long"), "2 1 0");
  EXPECT_EQ(line(r.out, "long20"), "2 1 0");
  EXPECT_EQ(line(r.out, "port"), "2 1 0");
  EXPECT_EQ(line(r.out, "type"), "2 1 0");
  // For id 12, which was never created, destroy gives 1; start, TCP write and UDP write give 2.
  EXPECT_EQ(line(r.out, "unknown"), "4 1 2 2 2");
}

TEST(PluginSockets, TcpClientReadsWritesAndLosesTheSocketOnErrors) {
  FakeRequestService fake;
  std::string collected;
  std::mutex collectedMutex;
  std::vector<TcpPeer::Action> actions = {
      sendThenWait("abcdefg"),                 // read with size 5
      [](int fd) { readAll(fd); },             // the peer says nothing: time-out
      sendThenWait(std::string("x\0y", 3)),   // text read keeps zero bytes
      [&](int fd) {                            // collects the writes
        std::string got = readAll(fd);
        std::lock_guard lock(collectedMutex);
        collected = got;
      },
      [](int fd) { shutdown(fd, SHUT_RDWR); },  // closes at once: read gives 5
      [](int fd) { shutdown(fd, SHUT_RDWR); },  // closes at once: writes fail
  };
  TcpPeer peer(4200, std::move(actions));
  ASSERT_TRUE(peer.bound());
  // TCPStart is given the time-out as the text '2' here.
  const ProcessResult r = run(
      "local function client()\n"
      "  local e, id = TCPCreate(false, '127.0.0.1', 4200)\n"
      "  assert(e == 0 and TCPStart(id, '2') == 0)\n"
      "  return id\n"
      "end\n"
      "local id = client()\n"
      "show('sized', TCPRead(id, 2, 'table', 5))\n"
      "TCPDestroy(id)\n"
      "id = client()\n"
      "show('timeout', TCPRead(id, 1))\n"
      "show('gone', TCPWrite(id, 'x'))\n"
      "id = client()\n"
      "show('text', TCPRead(id, 2, 'string'))\n"
      "TCPDestroy(id)\n"
      "id = client()\n"
      "local t = {}\n"
      "for i = 1, 250 do t[i] = i end\n"
      "show('table', TCPWrite(id, t))\n"
      "show('str', TCPWrite(id, 'end'))\n"
      "show('destroy', TCPDestroy(id))\n"
      "show('again', TCPDestroy(id))\n"
      "id = client()\n"
      "show('closed', TCPRead(id, 2))\n"
      "id = client()\n"
      "local code = 0\n"
      "for i = 1, 200 do code = TCPWrite(id, 'ping'); if code ~= 0 then break end; Sleep(10) end\n"
      "show('pipe', code)\n"
      "show('alive', 1)\n");
  // A table read of size 5 returns the byte values of "abcde" with size 5.
  EXPECT_EQ(line(r.out, "sized"), "2 0 {buf={1=97,2=98,3=99,4=100,5=101},size=5}");
  // A silent peer gives code 4 and nil after one second. The socket is then dropped, so writing to
  // it gives 2.
  EXPECT_EQ(line(r.out, "timeout"), "2 4 nil");
  EXPECT_EQ(line(r.out, "gone"), "1 2");
  // String mode keeps the zero byte: the expected text has seven bytes, the embedded zero among
  // them.
  EXPECT_EQ(line(r.out, "text"), std::string("2 0 x\0y", 7));
  EXPECT_EQ(line(r.out, "table"), "1 0");
  EXPECT_EQ(line(r.out, "destroy"), "1 0");
  // Destroying an already destroyed id gives 1.
  EXPECT_EQ(line(r.out, "again"), "1 1");
  // A peer that closes at once makes a read give 5.
  EXPECT_EQ(line(r.out, "closed"), "2 5 nil");
  // Writing goes on until one write fails; code 3 must come within 200 tries, and the script must
  // still run afterwards.
  EXPECT_EQ(line(r.out, "pipe"), "1 3");
  EXPECT_EQ(line(r.out, "alive"), "1 1");
  std::string expected;
  // Table values 1 to 250 travel as one byte each, followed by "end".
  for (int i = 1; i <= 250; ++i) expected.push_back(static_cast<char>(i));
  std::lock_guard lock(collectedMutex);
  EXPECT_EQ(collected, expected + "end");
}

TEST(PluginSockets, TcpServerAcceptsOnePeer) {
  FakeRequestService fake;
  // Retries connect every 20 ms until the script's server listens, then sends back whatever answer
  // it read.
  std::thread client([] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(4300);
    for (int i = 0; i < 500; ++i) {
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    send(fd, "hello", 5, MSG_NOSIGNAL);
    const std::string answer = readAll(fd);
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(fd);
  });
  const ProcessResult r = run(
      "local e, id = TCPCreate(true, '0.0.0.0', 4300)\n"
      "show('create', e)\n"
      "show('start', TCPStart(id, 10))\n"
      "show('read', TCPRead(id, 5, 'string'))\n"
      "show('write', TCPWrite(id, 'olleh'))\n"
      "show('busy', TCPCreate(true, '0.0.0.0', 4300))\n"
      "show('destroy', TCPDestroy(id))\n");
  client.join();
  EXPECT_EQ(line(r.out, "create"), "1 0");
  EXPECT_EQ(line(r.out, "start"), "1 0");
  EXPECT_EQ(line(r.out, "read"), "2 0 hello");
  EXPECT_EQ(line(r.out, "write"), "1 0");
  // A second server on a port already in use gives code 2 and id 0.
  EXPECT_EQ(line(r.out, "busy"), "2 2 0") << "the port is taken";
  EXPECT_EQ(line(r.out, "destroy"), "1 0");
}

TEST(PluginSockets, VisionReadsParsePoints) {
  FakeRequestService fake;
  std::vector<TcpPeer::Action> actions = {
      sendThenWait("{1,2,3,4}ABCD"),
      sendThenWait("ab"),
      sendThenWait("{1,2,3,4,5,6;7,8}"),
      sendThenWait(std::string(2048, '{')),
      sendThenWait(std::string(2048, '7')),
      [](int fd) { shutdown(fd, SHUT_RDWR); },
  };
  TcpPeer peer(4400, std::move(actions));
  ASSERT_TRUE(peer.bound());
  const ProcessResult r = run(
      "local function client()\n"
      "  local e, id = TCPCreate(false, '127.0.0.1', 4400)\n"
      "  assert(e == 0 and TCPStart(id, 2) == 0)\n"
      "  return id\n"
      "end\n"
      "local id = client()\n"
      "show('one', TCPReadVision(id, 2))\n"
      "TCPDestroy(id); id = client()\n"
      "show('short', TCPReadVision(id, 2))\n"
      "TCPDestroy(id); id = client()\n"
      "show('multi', TCPReadMultiVision(id, 2))\n"
      "TCPDestroy(id); id = client()\n"
      "show('full', TCPReadVision(id, 2))\n"
      "TCPDestroy(id); id = client()\n"
      "show('fullmulti', TCPReadMultiVision(id, 2))\n"
      "TCPDestroy(id); id = client()\n"
      "show('closed', TCPReadVision(id, 2))\n"
      "show('gone', TCPDestroy(id))\n"
      "show('bad', TCPReadVision('x', 2))\n");
  // A braced point gives six coordinates, missing ones as 0.0; the bytes after the closing brace
  // do not appear.
  EXPECT_EQ(line(r.out, "one"), "1 {coordinate={1=1.0,2=2.0,3=3.0,4=4.0,5=0.0,6=0.0}}");
  // Text without braces gives all zeros.
  EXPECT_EQ(line(r.out, "short"), "1 {coordinate={1=0.0,2=0.0,3=0.0,4=0.0,5=0.0,6=0.0}}");
  // Semicolons separate points, and each becomes its own coordinateN table.
  EXPECT_EQ(line(r.out, "multi"),
            "1 {coordinate0={1=1.0,2=2.0,3=3.0,4=4.0,5=5.0,6=6.0},coordinate1={1=7.0,2=8.0,3=0.0,4=0.0,5=0.0,6=0.0}}");
  EXPECT_EQ(line(r.out, "full"), "1 {coordinate={1=0.0,2=0.0,3=0.0,4=0.0,5=0.0,6=0.0}}");
  // A full 2048-byte buffer gives zeros for a single read and an empty table for a multi read.
  EXPECT_EQ(line(r.out, "fullmulti"), "1 {}");
  EXPECT_EQ(line(r.out, "closed"), "2 5 nil");
  // A read from a closed peer gives 5 and removes the socket, so the later destroy gives 1.
  EXPECT_EQ(line(r.out, "gone"), "1 1") << "the closed socket was removed";
  // An id that is not a number gives 1 and nil.
  EXPECT_EQ(line(r.out, "bad"), "2 1 nil");
}

TEST(PluginSockets, UdpServerAndClient) {
  FakeRequestService fake;
  // peer is bound on 4501 and acts as the server's first client; other is a second sender on a
  // different address.
  const int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in peerAddr = loopback(4501);
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&peerAddr), sizeof peerAddr), 0);
  const int other = socket(AF_INET, SOCK_DGRAM, 0);
  std::thread sender([&] {
    sockaddr_in server = loopback(4500);
    // Sent until the script's server answers, so its first read finds it.
    for (int i = 0; i < 500; ++i) {
      sendto(peer, "hi", 2, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) break;
    }
    // A datagram from a different sender: the script reads until a nonzero code, and that code
    // must be 5.
    sendto(other, "xx", 2, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  });
  const ProcessResult r = run(
      "local e, s = UDPCreate(true, '127.0.0.1', 4500)\n"
      "show('create', e)\n"
      "show('nopeer', UDPWrite(s, 'x'))\n"
      "show('read', UDPRead(s, 5))\n"
      "show('answer', UDPWrite(s, 'ok'))\n"
      "local code\n"
      "repeat code = UDPRead(s, 5) until code ~= 0\n"
      "show('other', code)\n"
      "local e2, c = UDPCreate(false, '127.0.0.1', 4501)\n"
      "local t = {}\n"
      "for i = 1, 250 do t[i] = i % 256 end\n"
      "show('table', UDPWrite(c, t))\n"
      "show('text', UDPWrite(c, 'abc'))\n"
      "show('timeout', UDPRead(c, 1, 'string'))\n");
  sender.join();
  EXPECT_EQ(line(r.out, "create"), "1 0");
  // Before any datagram arrives, the server has no peer to write to: code 3.
  EXPECT_EQ(line(r.out, "nopeer"), "1 3");
  EXPECT_EQ(line(r.out, "read"), "2 0 {buf={1=104,2=105},size=2}");
  EXPECT_EQ(line(r.out, "answer"), "1 0");
  EXPECT_EQ(line(r.out, "other"), "1 5");
  EXPECT_EQ(line(r.out, "table"), "1 0");
  EXPECT_EQ(line(r.out, "text"), "1 0");
  EXPECT_EQ(line(r.out, "timeout"), "2 4 nil");
  // The peer got "ok", then the table in 100, 100 and 50 bytes, then "abc"
  // (and perhaps repeats of its own "hi" answered before: none are sent).
  std::vector<std::string> got;
  char buffer[4096];
  while (true) {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) break;
    const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
    // Empty datagrams are kept; only an error ends the loop.
    if (n < 0) break;
    got.emplace_back(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "ok");
  EXPECT_EQ(got[1].size(), 100u);
  EXPECT_EQ(got[2].size(), 100u);
  EXPECT_EQ(got[3].size(), 50u);
  EXPECT_EQ(static_cast<unsigned char>(got[1][0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(got[3][49]), 250);
  EXPECT_EQ(got[4], "abc");
  close(peer);
  close(other);
}

// A client whose peer cannot be reached reports the write's failure (3), for
// a text and for a table, and nothing arrives anywhere.
TEST(PluginSockets, UdpWriteThatSendsNothingFails) {
  FakeRequestService fake;
  struct Case {
    const char* address;
    int port;
    const char* why;
  };
  const Case cases[] = {
      {"localhost", 4503, "a host name is no IPv4 address"},
      {"127.0.0.1", 0, "port 0 cannot be sent to"},
  };
  std::string script;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    // Each case gets variables suffixed with its index, so both cases run in one script.
    script += "local e" + n + ", c" + n + " = UDPCreate(false, '" + cases[i].address + "', " +
              std::to_string(cases[i].port) + ")\n" + "show('create" + n + "', e" + n + ")\n" + "show('text" + n +
              "', UDPWrite(c" + n + ", 'abc'))\n" + "show('table" + n + "', UDPWrite(c" + n + ", {1, 2, 3}))\n";
  }
  const int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in peerAddr = loopback(4503);
  // Bound before the script runs, so a datagram sent by mistake to the named port would be caught.
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&peerAddr), sizeof peerAddr), 0);
  const ProcessResult r = run(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(line(r.out, "create" + n), "1 0") << cases[i].why;
    EXPECT_EQ(line(r.out, "text" + n), "1 3") << cases[i].why;
    EXPECT_EQ(line(r.out, "table" + n), "1 3") << cases[i].why;
  }
  pollfd p{peer, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0) << "a datagram arrived at the port of the named host";
  close(peer);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
