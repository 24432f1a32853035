// Socket classes against plain clients and servers on the loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/harness/wait_for.h"

#include "lib/common/network/tcp_client.h"
#include "lib/common/network/tcp_server.h"
#include "lib/common/network/tcp_server_tcpip.h"
#include "lib/common/network/udp_service.h"
#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::common::network::TCPClient;
using zelor::common::network::TCPServer;
using zelor::common::network::TCPServer_TCPIP;
using zelor::common::network::udpService;
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A plain client socket; -1 when nothing listens within the retries.
int connectTo(uint16_t port, int attempts = 1) {
  // Each attempt needs a fresh socket, because a socket whose connect failed is closed and not
  // reused. There are 10 ms between attempts, so 50 attempts wait about half a second.
  for (int i = 0; i < attempts; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

std::string recvText(int fd, int timeoutMs = zelor::test::kEventMs) {
  // The time-out is split into seconds and microseconds: 2500 ms gives {2, 500000}.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[256];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  // An expired SO_RCVTIMEO makes recv fail, which shows up here as "<error n>". A peer that has
  // ended gives the empty string instead.
  if (n < 0) return "<error " + std::to_string(errno) + ">";
  return std::string(buf, static_cast<size_t>(n));
}

// Closes with a reset, so the next send of the peer fails at once.
void closeWithReset(int fd) {
  // Linger switched on with zero time makes close send a reset instead of a FIN.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

uint16_t localPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // Reads the system-chosen port of a client, so the test can find that client in the server's
  // printed lines.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// The peer's kernel has acknowledged this socket's FIN: the end is on the
// peer's socket, whether or not anyone there has read it.
bool finAcknowledged(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  // TCP_INFO is Linux-specific. FIN_WAIT2 means this side's FIN was acknowledged while the peer
  // has not closed yet.
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_FIN_WAIT2;
}

template <typename Pred>
bool waitFor(Pred pred) {
  // Uses the harness's shared deadline and checks every 5 ms.
  return zelor::test::waitFor(pred, zelor::test::kEventDeadline, 5ms);
}

// Sends until the closed peer makes send fail, then a few times more: the
// first error may report the reset, the later ones are the broken pipe that
// would raise SIGPIPE. Returns the last result.
template <typename Send>
int sendUntilError(Send send) {
  // The first loop ends at the first negative result, or after 200 sends of about 5 ms each.
  int r = 0;
  for (int i = 0; i < 200 && r >= 0; ++i) {
    r = send();
    if (r >= 0) std::this_thread::sleep_for(5ms);
  }
  // Three more sends follow, so that a SIGPIPE, if one were raised, would come inside the test.
  for (int i = 0; i < 3; ++i) r = send();
  return r;
}

// Every test here must end with the process alive even when a peer is gone.
class Sockets : public ::testing::Test {
 protected:
  // SIGPIPE is set to its default action, which ends the process, so a send that raised it would
  // show up as a crashed run rather than pass unseen.
  void SetUp() override { std::signal(SIGPIPE, SIG_DFL); }
};

TEST_F(Sockets, OneClientServerRefusesSecondAndServesNextAfterClose) {
  zelor::test::StdoutCapture capture;
  TCPServer_TCPIP server;
  char buf[64] = {};
  const auto before = Clock::now();
  // Before the start there is no client: recvData must give -1, and the time is measured to prove
  // it did not wait.
  const int earlyRecv = server.recvData(buf, sizeof buf, 0);
  const auto earlyRecvTime = Clock::now() - before;
  const int earlySend = server.sendData("x", 0);
  // All results are stored first and checked together at the end, after the capture has finished.
  const int started = server.TCPServerStart(29999, "127.0.0.1");

  // The connect is retried up to 50 times, since the server may not yet accept right after its
  // start returns.
  const int first = connectTo(29999, 50);
  const bool accepted = waitFor([&] { return server.isAccepted(); });
  const ssize_t pinged = send(first, "ping", 4, 0);
  const int got = server.recvData(buf, sizeof buf, zelor::test::kEventMs);
  const std::string ping(buf, got > 0 ? static_cast<size_t>(got) : 0);

  // The slot is held by the first client, so the second is refused and its recvText sees the end,
  // an empty string.
  const int second = connectTo(29999);
  const std::string secondSees = recvText(second);

  // With length 0 the bytes up to the first zero are sent, so only the four bytes of "pong" go
  // out.
  const int sent = server.sendData("pong\0ignored", 0);
  const std::string firstSees = recvText(first);
  // closeRwfd drops the first client, whose next recvText then sees the end.
  const int closed = server.closeRwfd();
  const std::string firstAfterClose = recvText(first);

  const int third = connectTo(29999, 50);
  send(third, "three", 5, 0);
  int thirdGot = -1;
  // Each recvData waits 100 ms and is retried until the third client has been accepted and its
  // bytes have arrived.
  waitFor([&] { return (thirdGot = server.recvData(buf, sizeof buf, 100)) > 0; });
  const std::string three(buf, thirdGot > 0 ? static_cast<size_t>(thirdGot) : 0);
  server.stop();
  const std::string text = capture.finish();

  EXPECT_EQ(earlyRecv, -1);
  EXPECT_LT(earlyRecvTime, 1s) << "recvData without a client must not block";
  EXPECT_EQ(earlySend, -1);
  ASSERT_EQ(started, 0);
  ASSERT_GE(first, 0);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(pinged, 4);
  EXPECT_EQ(ping, "ping");
  EXPECT_EQ(secondSees, "") << "the second client's connection ends at once";
  EXPECT_EQ(sent, 4) << "len 0 sends up to the terminating zero";
  EXPECT_EQ(firstSees, "pong") << "the first client keeps working";
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(firstAfterClose, "");
  EXPECT_EQ(three, "three") << "after closeRwfd the next client is served";
  EXPECT_NE(text.find("[TCPServer_TCPIP::TCPServerStart] bind port 29999 success!\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[TCPServer_TCPIP::waitConnect] port:29999 accepted connection from ip:127.0.0.1 port:"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[TCPServer_TCPIP::waitConnect] port:29999 refused a new connection ip:127.0.0.1 port:"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[closeRwfd] enter sockrwfd = "), std::string::npos) << text;
  for (int fd : {first, second, third}) close(fd);
}

// A client that closes and connects again at once must find the slot free,
// though the owner (the command port's thread) has not yet read the end of
// the first connection: the accept thread judges the newcomer while the first
// client still holds the slot. A client that has closed or reset gives the
// slot up; one that is still connected keeps it. The owner still receives what
// the first client left before its end, and answers it while it reads, before
// the newcomer takes the slot.
TEST_F(Sockets, OneClientServerTakesTheNextClientOnceTheOneThereHasClosed) {
  // These are the ways the first client can leave. Only StaysOpen keeps the slot, so only that
  // case expects the newcomer to be refused.
  enum class Leave { StaysOpen, Closes, HalfClosesAndReads, Resets };
  struct Case {
    const char* name;
    Leave leave;
    std::string unread;  // sent by the first client after its answer, before it leaves
    bool nextServed;
  };
  const Case cases[] = {
      {"stays open", Leave::StaysOpen, "late", false},
      {"closes", Leave::Closes, "", true},
      {"closes with a request not yet read", Leave::Closes, "late", true},
      {"shuts its sending side and waits for its answer", Leave::HalfClosesAndReads, "last", true},
      {"resets", Leave::Resets, "", true},
  };
  constexpr uint16_t kPort = 29999;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelor::test::StdoutCapture capture;
    TCPServer_TCPIP server;
    // The fixed port is used again in every case, which needs each server's stop to free it.
    ASSERT_EQ(server.TCPServerStart(kPort, "127.0.0.1"), 0);
    char buf[64] = {};
    const auto receive = [&] {
      const int got = server.recvData(buf, sizeof buf, zelor::test::kEventMs);
      return got > 0 ? std::string(buf, static_cast<size_t>(got)) : std::string();
    };
    const auto answer = [&](const std::string& text) { server.sendData(("re:" + text).c_str(), 0); };

    int first = connectTo(kPort, 50);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(waitFor([&] { return server.hasClient(); }));
    send(first, "ask", 3, 0);
    // The test plays the command port's thread: "ask" is received and answered with "re:ask".
    answer(receive());
    const std::string firstAnswer = recvText(first);
    // These bytes are sent after the answer and before the client leaves, so the owner must
    // receive them ahead of the end.
    if (!c.unread.empty()) send(first, c.unread.data(), c.unread.size(), 0);
    bool endArrived = true;
    switch (c.leave) {
      case Leave::StaysOpen:
        break;
      case Leave::Closes:
      case Leave::HalfClosesAndReads:
        // Both closing cases shut the sending side first and wait for the FIN to be acknowledged,
        // so the end sits on the server's socket before the newcomer connects. Closes then also
        // closes the socket fully.
        shutdown(first, SHUT_WR);
        endArrived = waitFor([&] { return finAcknowledged(first); });
        if (c.leave == Leave::Closes) {
          close(first);
          first = -1;
        }
        break;
      case Leave::Resets:
        closeWithReset(first);
        first = -1;
        // A reset leaves no FIN state to query, so the wait is on the server's own view of the
        // hang-up.
        endArrived = waitFor([&] { return server.clientHungUp(); });
        break;
    }

    // There is a single attempt, since the listener is known to be up.
    const int next = connectTo(kPort);
    const std::string nextPort = "port:" + std::to_string(localPort(next));
    send(next, "again", 5, 0);
    // The accept thread's word on the newcomer, before the owner reads on.
    const std::string acceptedLine = "accepted connection from ip:127.0.0.1 " + nextPort + "\n";
    const std::string refusedLine = "refused a new connection ip:127.0.0.1 " + nextPort + ",";
    // peek reads the output while the capture keeps running, so the owner can still print
    // afterwards.
    const bool judged = waitFor([&] {
      const std::string text = capture.peek();
      return text.find(acceptedLine) != std::string::npos || text.find(refusedLine) != std::string::npos;
    });

    // The owner's turn as the command port takes it: what the first client
    // left is received and answered, then its end frees the slot.
    std::string firstLeft;
    std::string lastAnswer;
    if (c.leave == Leave::StaysOpen) {
      // A client that stays is served as usual: "late" is received and answered, and the first
      // client reads "re:late".
      firstLeft = receive();
      answer(firstLeft);
      lastAnswer = recvText(first);
    } else {
      // The loop receives until a time-out or the end gives nothing and answers every piece; the
      // pieces together must equal unread.
      for (std::string text; !(text = receive()).empty();) {
        firstLeft += text;
        answer(text);
      }
      // The owner gives the slot up only after the end, as the command port does.
      server.closeRwfd();
      // A half-closed client can still read, so it must get "re:last".
      if (first >= 0) lastAnswer = recvText(first);
    }
    // The newcomer, when it holds the slot now.
    if (c.nextServed && waitFor([&] { return server.hasClient(); })) answer(receive());
    const std::string nextSees = recvText(next);
    server.stop();
    const std::string text = capture.finish();

    EXPECT_EQ(firstAnswer, "re:ask");
    EXPECT_TRUE(endArrived) << "the first client's end never reached the server's socket";
    EXPECT_TRUE(judged) << "the accept thread never judged the newcomer:\n" << text;
    // Exactly one of the two lines must appear, and which one is set by the case.
    EXPECT_EQ(text.find(acceptedLine) != std::string::npos, c.nextServed) << text;
    EXPECT_EQ(text.find(refusedLine) != std::string::npos, !c.nextServed) << text;
    EXPECT_EQ(firstLeft, c.unread) << "the first client's last bytes are received before its end";
    if (first >= 0) {
      EXPECT_EQ(lastAnswer, "re:" + c.unread) << "a client still reading gets its answers";
    }
    if (c.nextServed) {
      EXPECT_EQ(nextSees, "re:again") << "the newcomer is served once the first client's end is read";
    } else {
      // A refused newcomer must not get any answer.
      EXPECT_EQ(nextSees.find("re:"), std::string::npos) << "the newcomer was served: " << nextSees;
    }
    for (int fd : {first, next}) {
      if (fd >= 0) close(fd);
    }
  }
}

TEST_F(Sockets, EachClientsReceiveKeepsItsTimeOutAndANewValueTakesEffect) {
  // The time-out is set once per client and value: a later client, which may
  // get the same descriptor number, and a changed value must still have theirs.
  zelor::test::StdoutCapture capture;
  TCPServer_TCPIP server;
  ASSERT_EQ(server.TCPServerStart(29999, "127.0.0.1"), 0);
  char buf[64] = {};
  // One receive with nothing sent: its result and how long it took. A
  // receive without its time-out would wait for ever: ended by a shutdown.
  const auto idleReceive = [&](uint32_t timeoutMs) {
    // The watchdog calls shutdownClient if the receive outlasts twice the deadline, so a receive
    // without its time-out fails the checks instead of hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      if (!zelor::test::waitFor([&] { return done.load(); }, 2 * zelor::test::kEventDeadline)) {
        server.shutdownClient();
      }
    });
    const auto start = Clock::now();
    const int got = server.recvData(buf, sizeof buf, timeoutMs);
    const auto took = Clock::now() - start;
    done = true;
    watchdog.join();
    return std::make_pair(got, took);
  };
  // The two clients come one after another; the second may get the descriptor number the first
  // had.
  for (int client = 0; client < 2; ++client) {
    SCOPED_TRACE(client);
    const int fd = connectTo(29999, 50);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return server.hasClient(); }));
    // The next client begins with the value the last one ended with.
    for (const uint32_t timeoutMs : {100u, 300u, 300u, 100u}) {
      const auto [got, took] = idleReceive(timeoutMs);
      EXPECT_EQ(got, -1);
      // The receive may return at most 5 ms before the time-out.
      EXPECT_GE(took, std::chrono::milliseconds(timeoutMs) - 5ms) << timeoutMs << " ms";
      EXPECT_LT(took, std::chrono::milliseconds(timeoutMs) + zelor::test::kEventDeadline) << timeoutMs << " ms";
    }
    send(fd, "x", 1, 0);
    // Once a byte is waiting, recvData returns 1, which shows the client is still usable after the
    // time-outs.
    EXPECT_EQ(server.recvData(buf, sizeof buf, 100), 1);
    server.closeRwfd();
    close(fd);
  }
  server.stop();
  capture.finish();
}

TEST_F(Sockets, OneClientServerStopsAndFreesItsPort) {
  zelor::test::StdoutCapture quiet;
  int restarted = -1;
  {
    TCPServer_TCPIP server;
    EXPECT_EQ(server.TCPServerStart(30003, "127.0.0.1"), 0);
    // A second start on the same object must give -1.
    EXPECT_EQ(server.TCPServerStart(30003, "127.0.0.1"), -1) << "one start per object";
    TCPServer_TCPIP clash;
    // Another object on a port that is already bound must get -2.
    EXPECT_EQ(clash.TCPServerStart(30003, "127.0.0.1"), -2) << "the port is taken";
    const int client = connectTo(30003, 50);
    waitFor([&] { return server.isAccepted(); });
    close(client);
  }
  // By now the first server's destructor has run, and a new server must bind the same port, giving
  // 0.
  TCPServer_TCPIP again;
  restarted = again.TCPServerStart(30003, "127.0.0.1");
  again.stop();
  // A repeated stop is expected to return normally.
  again.stop();
  quiet.finish();
  EXPECT_EQ(restarted, 0) << "a stopped server leaves its port free";
}

TEST_F(Sockets, ClosedPeerGivesErrorsNotSigpipe) {
  zelor::test::StdoutCapture quiet;
  // One-client server towards a client that reset.
  TCPServer_TCPIP tcpip;
  ASSERT_EQ(tcpip.TCPServerStart(30010, "127.0.0.1"), 0);
  const int a = connectTo(30010, 50);
  waitFor([&] { return tcpip.isAccepted(); });
  // Sending is retried until the accepted client takes all five bytes, so the reset comes after a
  // working connection.
  waitFor([&] { return tcpip.sendData("hello", 0) == 5; });
  closeWithReset(a);
  // After the reset, the sends must end with a negative result and not with SIGPIPE.
  const int tcpipLast = sendUntilError([&] { return tcpip.sendData("more", 0); });
  char buf[16];
  // The buffer is filled with 'x' so the test can show that a failed recvData writes nothing into
  // it.
  std::memset(buf, 'x', sizeof buf);
  const int tcpipRecv = tcpip.recvData(buf, sizeof buf, 100);

  // Blocking server towards a client that reset.
  TCPServer blocking;
  char none[4] = {'y', 'y', 'y', 'y'};
  // Before the start there is no client, so -1 is expected and the 'y' bytes must stay as they
  // are.
  const int blockingEarly = blocking.recvData(none, sizeof none, 10);
  int b = -1;
  // TCPServerStart blocks until a client comes, so the peer connects from a thread and retries up
  // to 100 times.
  std::thread peer([&] { b = connectTo(30011, 100); });
  const int blockingStarted = blocking.TCPServerStart(30011, "");
  peer.join();
  const int blockingSent = blocking.sendData("hi", 0);
  const std::string peerGot = recvText(b);
  closeWithReset(b);
  const int blockingLast = sendUntilError([&] { return blocking.sendData("more", 0); });

  // Client towards a server that reset.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopback(30012);
  const int one = 1;
  // SO_REUSEADDR lets the listener bind even if the port is still held in TIME_WAIT from an
  // earlier run.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  TCPClient client;
  const int clientStarted = client.TCPClientStart(30012, "127.0.0.1", 500);
  // The client's connect is completed by the listen backlog, so the accept can come after
  // TCPClientStart has returned.
  const int served = accept(listener, nullptr, nullptr);
  closeWithReset(served);
  const int clientLast = sendUntilError([&] { return client.sendData("more", 0); });
  close(listener);
  quiet.finish();

  EXPECT_LT(tcpipLast, 0);
  EXPECT_LE(tcpipRecv, 0);
  EXPECT_EQ(blockingEarly, -1) << "no client yet";
  EXPECT_EQ(blockingStarted, 0);
  EXPECT_EQ(blockingSent, 2);
  EXPECT_EQ(peerGot, "hi");
  EXPECT_LT(blockingLast, 0);
  EXPECT_EQ(clientStarted, 0);
  EXPECT_LT(clientLast, 0);
  // The failed receives wrote nothing.
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
  EXPECT_EQ(std::string(none, sizeof none), "yyyy");
}

TEST_F(Sockets, ClientPrintsOnlyTheBytesItSends) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopback(30020);
  bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  TCPClient client;
  zelor::test::StdoutCapture capture;
  // Before the start there is no connection, so the send gives -1.
  const int notYet = client.sendData("abc", 0);
  // The capture is running before the start, so the connect message lands in text.
  const int started = client.TCPClientStart(30020, "127.0.0.1", 0);
  const int peer = accept(listener, nullptr, nullptr);
  const char unterminated[6] = {'a', 'b', 'c', 'X', 'Y', 'Z'};
  // Length 3 sends only "abc" from an array without a terminating zero; the printed line must show
  // just those three bytes.
  const int sent = client.sendData(unterminated, 3);
  const std::string peerGot = recvText(peer);
  send(peer, "back", 4, 0);
  char buf[16] = {};
  const int got = client.recvData(buf, sizeof buf, zelor::test::kEventMs);
  // Nothing more has been sent, so after 50 ms the receive is expected to time out with -1.
  const int nothing = client.recvData(buf, sizeof buf, 50);
  const std::string text = capture.finish();

  EXPECT_EQ(notYet, -1);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(peerGot, "abc");
  EXPECT_EQ(got, 4);
  EXPECT_EQ(nothing, -1) << "time-out";
  EXPECT_NE(text.find("[TCPClient::sendData]:buf=abc,bufSize=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("connect to host:127.0.0.1 port:30020 success!!! \n"), std::string::npos) << text;
  close(peer);
  close(listener);
}

TEST_F(Sockets, ReconnectLoopPausesWhileServerIsDownAndConnectsWhenUp) {
  TCPClient client;
  // The pause is 20000 µs, which is 20 ms between reconnect attempts.
  client.setPauseUs(20000);
  zelor::test::StdoutCapture capture;
  // Nothing listens on 30030 yet, so the start must fail.
  const int refused = client.TCPClientStart(30030, "127.0.0.1", 1000);
  const auto loopStart = std::chrono::steady_clock::now();
  std::thread loop(TCPClient::ReConnectSubProcess, &client);
  // Counts the failure lines; pos moves one past each match, so the same match is never counted
  // twice.
  const auto failuresIn = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find("[TCPClient::connectServer] connect faild", pos)) != std::string::npos; ++pos)
      ++n;
    return n;
  };
  // Waits until at least three failed attempts have been printed.
  zelor::test::waitFor([&] { return failuresIn(capture.peek()) >= 3; }, zelor::test::kEventDeadline);
  const std::string whileDown = capture.finish();
  const auto downMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loopStart).count();

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopback(30030);
  bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  zelor::test::StdoutCapture quiet;
  // Once the listener is up, the loop must connect; the backlog completes the connection without
  // an accept.
  const bool connected = waitFor([&] { return client.isConnected(); });
  client.stopLoop();
  loop.join();
  quiet.finish();

  EXPECT_LT(refused, 0);
  const std::size_t failures = failuresIn(whileDown);
  EXPECT_GE(failures, 2u) << whileDown;
  // With 20 ms per attempt, 100 ms allows at most 7 failures; the extra 2 covers the first attempt
  // and rounding.
  EXPECT_LE(failures, static_cast<std::size_t>(downMs / 20 + 2))
      << "21 ms between attempts, not a spinning loop: " << failures << " in " << downMs << " ms";
  EXPECT_TRUE(connected) << "the loop reconnects once the server is up";
  close(listener);
}

TEST_F(Sockets, UdpBindsOnlyForLoopbackAddressAndAppliesEachTimeout) {
  zelor::test::StdoutCapture capture;
  udpService server;
  // Port 5000 is bound on loopback so that datagrams can reach it.
  const int serverStarted = server.udpStart(5000, "127.0.0.1");
  udpService sender;
  // With "localhost" the service is expected not to bind at all: no "bind socket port 5001" line
  // may appear.
  const int senderStarted = sender.udpStart(5001, "localhost");
  udpService clash;
  // Another object on a port that is already bound must get -3.
  const int clashStarted = clash.udpStart(5000, "127.0.0.1");

  const char unterminated[4] = {'p', 'i', 'n', 'g'};
  // Length 2 sends "pi" from an array without a terminating zero, and 77 shows up in the printed
  // line as timeout=77.
  const int sent = sender.senddata(unterminated, "127.0.0.1", 5000, 2, 77);
  char buf[64] = {};
  const int got = server.recvdata(buf, sizeof buf, zelor::test::kEventMs);
  const std::string gotText(buf, got > 0 ? static_cast<size_t>(got) : 0);
  // With length 0 the bytes up to the terminating zero are sent, so "whole" gives 5.
  const int sentZero = sender.senddata("whole", "127.0.0.1", 5000, 0, 0);
  const int gotZero = server.recvdata(buf, sizeof buf, zelor::test::kEventMs);

  // The send-only endpoint has no port: a datagram to 5001 reaches nobody.
  const int raw = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback(5001);
  sendto(raw, "lost", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // The sender holds no port 5001, so the raw datagram reaches nobody and the receive times out
  // with -1.
  const int unbound = sender.recvdata(buf, sizeof buf, 50);

  // The first call's long time-out does not stick to the later short one.
  const auto before = Clock::now();
  // After the earlier receives with kEventMs, this 50 ms time-out must hold, which the check below
  // bounds at under 1500 ms.
  const int timedOut = server.recvdata(buf, sizeof buf, 50);
  const auto waited = Clock::now() - before;
  // A destination that is not an address must give -1.
  const int badAddress = sender.senddata("x", "not an address", 5000, 0, 0);
  const std::string text = capture.finish();

  EXPECT_EQ(serverStarted, 0);
  EXPECT_EQ(senderStarted, 0);
  EXPECT_EQ(clashStarted, -3);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(gotText, "pi");
  EXPECT_EQ(sentZero, 5);
  EXPECT_EQ(gotZero, 5);
  EXPECT_EQ(unbound, -1);
  EXPECT_EQ(timedOut, -1);
  EXPECT_LT(waited, 1500ms);
  EXPECT_EQ(badAddress, -1);
  EXPECT_NE(text.find("udpService::udpStart got ip 127.0.0.1 in udp server mode , bind socket port 5000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("bind socket port 5001"), std::string::npos) << text;
  EXPECT_NE(text.find("[senddata] : ip:127.0.0.1,port:5000;buf=pi,bufsize=2,timeout=77\n"), std::string::npos)
      << text;
  close(raw);
}

TEST_F(Sockets, BlockingServerListenLoopTakesClientAndStops) {
  zelor::test::StdoutCapture capture;
  TCPServer server;
  int client = -1;
  // TCPServerStart blocks until a client comes, so the client connects from a thread with up to
  // 100 attempts.
  std::thread peer([&] { client = connectTo(30040, 100); });
  const int started = server.TCPServerStart(30040, "127.0.0.1");
  peer.join();
  close(client);

  // With the first client taken the loop only idles; stopLoop ends it.
  server.setPauseUs(0);
  std::thread loop(TCPServer::listenSubProcess, &server);
  // Waits for the loop's first idle line, which shows it is running before the never-listens check
  // starts.
  zelor::test::waitFor(
      [&] { return capture.peek().find("TCPServer::listenSubProcess timeout = 0 \n") != std::string::npos; },
      zelor::test::kEventDeadline);
  // Idling, it never listens again.
  zelor::test::staysFalse([&] { return capture.peek().find("TCPServer::listenSubProcess listen ...") != std::string::npos; },
                          150ms);
  // stopLoop is needed for the loop thread to end, so the join can return.
  server.stopLoop();
  loop.join();
  const std::string text = capture.finish();

  EXPECT_EQ(started, 0);
  EXPECT_NE(text.find("[TCPServer::TCPServerStart] bind port 30040 success!\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[TCPServer::waitConnect] new connection ip:127.0.0.1 port:"), std::string::npos) << text;
  EXPECT_NE(text.find("TCPServer::listenSubProcess timeout = 0 \n"), std::string::npos) << text;
  // With a client already taken, the loop must not print a listen line at all.
  EXPECT_EQ(text.find("TCPServer::listenSubProcess listen ..."), std::string::npos) << "already connected: " << text;
}

}  // namespace ZELOR_TEST_UNIT
