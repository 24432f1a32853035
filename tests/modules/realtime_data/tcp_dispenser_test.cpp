// The broadcast server: whole packets to every client, and a client that
// stops reading or goes away is dropped without harming the others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modules/realtime_data/tcp_dispenser.h"
#include "tests/harness/stdout_capture.h"
#include "tests/harness/wait_for.h"

namespace zelor::modules::realTimeData {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using test::waitFor;

int connectTo(std::uint16_t port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed here, so a caller only has to handle -1 and never owns a
  // half-made descriptor.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Packet n: every byte is (n + i) mod 256, so a lost or misplaced byte shows.
std::vector<char> packet(std::uint32_t n, std::size_t size) {
  std::vector<char> p(size);
  // Packet 3 of size 4 is bytes 3, 4, 5, 6. The mask wraps, so packet 255 of size 3 is 255, 0, 1.
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<char>((n + i) & 0xFF);
  return p;
}

// Reads everything the socket gets until stopped.
class Reader {
 public:
  // The thread starts inside the member initialiser list. thread_ has to stay the last member so
  // that fd_, stop_, received_ and got_ are all built before the lambda first runs.
  explicit Reader(int fd) : fd_(fd), thread_([this] {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms poll timeout lets the loop notice stop_ within about 20 ms. A timeout or a poll
      // error just goes round again.
      if (poll(&p, 1, 20) != 1) continue;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // 0 means the peer closed and a negative value an error. Either ends the thread, so
      // received() stops growing from then on.
      if (n <= 0) break;
      got_.insert(got_.end(), buf, buf + n);
      // received_ is atomic so the test thread can poll it through waitFor while got_ grows. got_
      // itself is only read after finish() has joined.
      received_ += static_cast<std::size_t>(n);
    }
  }) {}
  ~Reader() { finish(); }
  // Safe to call twice: the destructor calls it again, and by then joinable() is false, so the
  // join is skipped. It never closes fd_; the test owns and closes it.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t received() const { return received_.load(); }
  const std::vector<char>& bytes() const { return got_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::vector<char> got_;
  std::thread thread_;
};

class Dispenser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(d_.init(0, 10, true), 0); }
  // Connects, then waits up to 3 s for the dispenser's count to rise by one, so the next send
  // already includes this client. The descriptor is returned even when a check failed.
  int accepted(int receiveBuffer = 0) {
    const int before = d_.clientCount();
    const int fd = connectTo(d_.port(), receiveBuffer);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(waitFor([&] { return d_.clientCount() == before + 1; }, 3s)) << "client not accepted";
    return fd;
  }
  tcpDispenser d_;
};

TEST_F(Dispenser, WithoutClientsASendReportsMinusOne) {
  const std::vector<char> p = packet(0, 1440);
  EXPECT_EQ(d_.sendMsg(p.data(), 1440), -1);
}

TEST_F(Dispenser, StalledClientIsDroppedAtOnceAndTheOtherGetsEveryByteInOrder) {
  // A 4096-byte receive buffer and no reader make this connection's kernel buffers fill after a
  // few dozen packets.
  const int stalled = accepted(4096);  // never read
  const int reading = accepted();
  Reader reader(reading);
  constexpr std::size_t kSize = 1440;
  std::uint32_t sent = 0;
  // Its buffers fill after some dozens of packets; the first packet that does
  // not fit whole drops it.
  while (sent < 2000 && d_.clientCount() == 2) {
    const std::vector<char> p = packet(sent, kSize);
    // Each send must still report the full 1440 bytes: dropping one client does not make the send
    // fail for the others.
    EXPECT_EQ(d_.sendMsg(p.data(), static_cast<unsigned short>(kSize)), static_cast<int>(kSize));
    ++sent;
  }
  // The loop also stops after 2000 packets (2,880,000 bytes); this assert catches that case.
  ASSERT_EQ(d_.clientCount(), 1) << "the stalled client was never dropped";
  // Three more sends after the drop show that sending to the one client left still works.
  for (int i = 0; i < 3; ++i, ++sent) {
    const std::vector<char> p = packet(sent, kSize);
    EXPECT_EQ(d_.sendMsg(p.data(), static_cast<unsigned short>(kSize)), static_cast<int>(kSize));
  }
  // The total expected is sent × 1440; for example, 60 packets make 86,400 bytes.
  ASSERT_TRUE(waitFor([&] { return reader.received() == sent * kSize; }, 5s))
      << "reader got " << reader.received() << " of " << sent * kSize;
  reader.finish();
  // Packet n is compared at offset n × 1440. With the pattern from packet(), a lost, repeated or
  // reordered byte shifts everything after it and fails here.
  for (std::uint32_t n = 0; n < sent; ++n) {
    const std::vector<char> expected = packet(n, kSize);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), reader.bytes().begin() + static_cast<long>(n * kSize)))
        << "packet " << n << " damaged";
  }
  close(stalled);
  close(reading);
}

TEST_F(Dispenser, AClientThatPausesForEightPacketsKeepsItsPlaceAndGetsThemWhole) {
  // Eight packets, 11,520 bytes, have to wait in the kernel buffers. Until the Reader starts, the
  // client reads nothing.
  const int pausing = accepted(1);  // the smallest receive buffer the system allows
  constexpr std::size_t kSize = 1440;
  for (std::uint32_t n = 0; n < 8; ++n) {
    const std::vector<char> p = packet(n, kSize);
    // Return values are ignored: only the client count and the bytes that arrive later matter.
    d_.sendMsg(p.data(), static_cast<unsigned short>(kSize));
  }
  EXPECT_EQ(d_.clientCount(), 1) << "dropped while its send buffer had room";
  Reader reader(pausing);
  ASSERT_TRUE(waitFor([&] { return reader.received() == 8 * kSize; }, 5s)) << reader.received();
  reader.finish();
  for (std::uint32_t n = 0; n < 8; ++n) {
    const std::vector<char> expected = packet(n, kSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reader.bytes().begin() + static_cast<long>(n * kSize)));
  }
  close(pausing);
}

TEST_F(Dispenser, ClosedClientIsDroppedAndTheOthersKeepReceiving) {
  const int leaving = accepted();
  const int staying = accepted();
  Reader reader(staying);
  // After a close, sends can still succeed until the peer's reset comes back. So the wait below
  // keeps sending until the dispenser notices.
  close(leaving);
  const std::vector<char> p = packet(1, 1440);
  std::size_t sent = 0;
  // Each check sends one packet and adds it to sent, so sent is exactly what the staying client
  // should receive, including packets sent before the drop.
  ASSERT_TRUE(waitFor([&] {
    d_.sendMsg(p.data(), 1440);
    sent += 1440;
    return d_.clientCount() == 1;
  }, 3s));
  EXPECT_TRUE(waitFor([&] { return reader.received() == sent; }, 3s)) << reader.received() << " of " << sent;
  close(staying);
}

// A client that leaves, by a close or a reset, while packets flow is let go
// once, as a departure: never as a failed send, however soon the next packet
// follows its leaving.
TEST_F(Dispenser, AClientLeavingWhilePacketsFlowIsOneDepartureNotAFailedSend) {
  struct Case {
    const char* name;
    bool reset;  // leaves with a reset instead of a close
  };
  // Both cases share one fixture. Each iteration ends with clientCount 0, so the next one's
  // accepted() counts from zero.
  for (const Case c : {Case{"close", false}, Case{"reset", true}}) {
    const int leaving = accepted();
    const int staying = accepted();
    Reader reader(staying);
    const std::vector<char> p = packet(3, 1440);
    // One packet goes out before the leave, so the connection has already carried data.
    d_.sendMsg(p.data(), 1440);
    // Capture starts after that first send, so only output from around the departure is examined.
    test::StdoutCapture out;
    if (c.reset) {
      // Linger on with a zero timeout makes close() send a reset instead of an orderly FIN.
      const linger now{1, 0};
      setsockopt(leaving, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close(leaving);
    bool dropped = false;
    // Up to 2000 sends about 1 ms apart, stopping as soon as the count falls to 1.
    for (int n = 0; n < 2000 && !dropped; ++n) {
      d_.sendMsg(p.data(), 1440);
      dropped = d_.clientCount() == 1;
      std::this_thread::sleep_for(1ms);
    }
    const std::string printed = out.finish();
    EXPECT_TRUE(dropped) << c.name;
    EXPECT_EQ(printed.find("send return"), std::string::npos) << c.name << "\n" << printed;
    std::size_t departures = 0;
    // The search resumes at at + 1, so each "left, slot freed" line counts once.
    for (std::size_t at = printed.find("left, slot freed"); at != std::string::npos;
         at = printed.find("left, slot freed", at + 1)) {
      ++departures;
    }
    EXPECT_EQ(departures, 1u) << c.name << "\n" << printed;
    EXPECT_EQ(d_.clientCount(), 1) << c.name << ": the staying client went too";
    reader.finish();
    close(staying);
    // Sending continues until the dispenser finds the staying client gone too. This leaves no
    // client behind for the next case.
    ASSERT_TRUE(waitFor(
        [&] {
          d_.sendMsg(p.data(), 1440);
          return d_.clientCount() == 0;
        },
        3s))
        << c.name;
  }
}

// True once the peer has closed the connection, seen within the time.
bool closedByPeer(int fd, std::chrono::milliseconds within) {
  // Returns false if nothing is readable in time. Otherwise a non-blocking 1-byte recv returning 0
  // (end of stream) or an error counts as closed, while data counts as open.
  pollfd pf{fd, POLLIN, 0};
  if (poll(&pf, 1, static_cast<int>(within.count())) != 1) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(Dispenser, AnEleventhClientIsClosedAtOnceAndAFreedSlotIsTakenAgain) {
  std::vector<int> fds;
  // This fills all ten slots that init(0, 10, true) allows.
  for (int i = 0; i < 10; ++i) fds.push_back(accepted());
  const int eleventh = connectTo(d_.port());
  ASSERT_GE(eleventh, 0);
  // The kernel completes the eleventh handshake, but the dispenser must close it within 3 s rather
  // than leave it queued.
  EXPECT_TRUE(closedByPeer(eleventh, 3s)) << "an 11th client was left waiting";
  EXPECT_EQ(d_.clientCount(), 10);
  close(eleventh);

  close(fds.front());
  // The slot freed by a client that left goes to the next one.
  int next = -1;
  // Each try first closes the previous attempt, so refused connections do not pile up. A try
  // succeeds when its connection stays open for 100 ms and the count is back at 10.
  ASSERT_TRUE(waitFor([&] {
    if (next >= 0) close(next);
    next = connectTo(d_.port());
    return next >= 0 && !closedByPeer(next, 100ms) && d_.clientCount() == 10;
  }, 3s)) << "the freed slot was never taken again";
  const std::vector<char> p = packet(2, 1440);
  d_.sendMsg(p.data(), 1440);
  char buf[1440];
  std::size_t got = 0;
  // The loop is needed because TCP may deliver the 1440 bytes in several pieces. A recv of 0 or
  // less fails the test.
  while (got < sizeof buf) {
    const ssize_t n = recv(next, buf + got, sizeof buf - got, 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(std::equal(p.begin(), p.end(), buf)) << "the first packet is whole";
  // The loop starts at 1 because fds[0] was closed above.
  for (std::size_t i = 1; i < fds.size(); ++i) close(fds[i]);
  close(next);
}

TEST(DispenserLifetime, DestroyingWhileTheAcceptThreadWaitsEndsItAndClosesClients) {
  int client = -1;
  {
    // d is destroyed at the end of this block while its accept thread waits. The destructor has to
    // end that thread and close the client's connection.
    tcpDispenser d;
    ASSERT_EQ(d.init(0, 2, true), 0);
    client = connectTo(d.port());
    ASSERT_TRUE(waitFor([&] { return d.clientCount() == 1; }, 3s));
  }
  // The client sees its connection closed.
  pollfd pf{client, POLLIN, 0};
  ASSERT_EQ(poll(&pf, 1, 2000), 1);
  char byte;
  // recv returning 0 means an orderly close, not a reset or a timeout.
  EXPECT_EQ(recv(client, &byte, 1, 0), 0);
  close(client);
}

TEST(DispenserLifetime, BindFailureReportsMinusTwo) {
  tcpDispenser first;
  ASSERT_EQ(first.init(0, 1, true), 0);
  // A port someone listens on cannot be bound again.
  tcpDispenser second;
  // The first dispenser still listens on its port, so binding the second one there fails, and init
  // reports -2.
  EXPECT_EQ(second.init(first.port(), 1, true), -2);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules::realTimeData
