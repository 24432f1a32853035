// The conveyor camera server on 8080 against the real data server with the
// recording kernel: every "&"-ended message reaches the kernel's vision input
// intact and in order, per connection, and a bad camera loses only itself.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/channel_watch.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;

// Feeds camera connections on port 8080 and reads back, in arrival order, what the recording
// kernel received as vision texts. camera() connects with retries, sendAll writes a whole string,
// arrived() waits for a count of texts, and fifoCount and log_ count lines in the host's FIFO log
// and on channel 15. The three tests check ordered delivery across a reconnect, that an overlong
// message closes only its own connection, and that two cameras sending at once, cut into 5-byte
// pieces, lose nothing.
constexpr int kCameraPort = 8080;

// Loops because send may write only part of the text; MSG_NOSIGNAL makes a closed peer give -1
// instead of raising SIGPIPE.
bool sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// True once the server closed the connection (within the time-out).
bool closedByServer(int fd, std::chrono::milliseconds timeout) {
  // Polls in 50 ms steps: a recv of 0 (end of stream) or an error means closed, while a data byte
  // is consumed and the wait goes on.
  const auto until = std::chrono::steady_clock::now() + timeout;
  char byte = 0;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      const ssize_t n = recv(fd, &byte, 1, 0);
      if (n <= 0) return true;
    }
  }
  return false;
}

std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (const auto& v : rec::visionTexts()) out.push_back(v.text);
  return out;
}

class ConveyorCamera : public RecordingHost {
 protected:
  int camera() {
    int fd = -1;
    // Retries the connect until kEventDeadline; -1 if the server never accepts.
    EXPECT_TRUE(pollUntil([&] { return (fd = connectLoopback(kCameraPort)) >= 0; }, kEventDeadline));
    return fd;
  }
  bool arrived(std::size_t count) {
    // At least count, not exactly; callers check the exact list afterwards.
    return pollUntil([&] { return rec::visionTexts().size() >= count; }, kEventDeadline);
  }
  int fifoCount(const std::string& text) {
    const std::string log = readWholeFile(kHostFifoLog);
    int n = 0;
    // Searches again from at + 1, so overlapping matches count too.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  ChannelWatch log_{kChannel15};
};

TEST_F(ConveyorCamera, MessagesReachTheKernelInOrderAndAReconnectIsServed) {
  start();
  const std::string message = "10.0;20.0;0;1234";
  int fd = camera();
  ASSERT_GE(fd, 0);
  // Two messages in one send; the server splits at each "&", which the texts don't keep.
  ASSERT_TRUE(sendAll(fd, message + "&" + message + "&"));
  ASSERT_TRUE(arrived(2));
  const auto first = rec::visionTexts();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].text, message);
  EXPECT_EQ(first[1].text, message);
  // The kernel's time stamps are at least 20 ms apart for the two messages.
  EXPECT_GE(first[1].ms - first[0].ms, 20);
  EXPECT_TRUE(
      pollUntil([&] { return fifoCount("[DTrace::DTraceProcess] : client ip=127.0.0.1,port=") == 1; }, kEventDeadline));
  EXPECT_EQ(fifoCount("[DTrace::DTraceProcess] : listen success."), 1);
  EXPECT_GE(log_.count("ConveyorTrace::clientFun, fullRead Data:10.0;20.0;0;1234"), 2);

  close(fd);
  // Waits for the server to end the first connection, so the reconnect is served by a new accept.
  EXPECT_TRUE(log_.waitFor("Exit listen vision !!!", kEventDeadline));
  fd = camera();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "30.5;40.5;90;5678&"));
  ASSERT_TRUE(arrived(3));
  EXPECT_EQ(texts().back(), "30.5;40.5;90;5678");
  close(fd);
  stop();
}

TEST_F(ConveyorCamera, AnOverlongMessageClosesOnlyItsOwnConnection) {
  start();
  const int bad = camera();
  const int good = camera();
  ASSERT_GE(bad, 0);
  ASSERT_GE(good, 0);
  // 2000 bytes with no "&" exceed what one message may hold, so the server drops it and closes
  // this connection.
  ASSERT_TRUE(sendAll(bad, std::string(2000, 'x')));
  EXPECT_TRUE(closedByServer(bad, kEventDeadline));
  EXPECT_TRUE(log_.waitFor("message dropped", kEventDeadline));
  // The longest message that fits still arrives whole.
  const std::string longest(1023, 'y');
  ASSERT_TRUE(sendAll(good, longest + "&ok&"));
  ASSERT_TRUE(arrived(2));
  // Only the good connection's two texts arrive; nothing of the dropped bytes reached the kernel.
  EXPECT_EQ(texts(), (std::vector<std::string>{longest, "ok"}));
  close(bad);
  close(good);
  // stop() returns the host's error output, which is scanned for sanitizer and runtime-error
  // reports.
  const std::string err = stop();
  EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

TEST_F(ConveyorCamera, TwoCamerasSendingAtOnceLoseNothing) {
  start();
  constexpr int kMessages = 12;
  const auto sendMessages = [&](const std::string& name, int fd) {
    // Sent in pieces that cut messages anywhere.
    std::string all;
    for (int i = 0; i < kMessages; ++i) all += name + std::to_string(i) + ";1.5;2.5;" + std::to_string(i * 7) + "&";
    // 5-byte pieces with 1 ms pauses interleave the two connections and split messages, and even
    // their "&", between sends.
    for (std::size_t at = 0; at < all.size(); at += 5) {
      if (!sendAll(fd, all.substr(at, 5))) return;
      std::this_thread::sleep_for(1ms);
    }
  };
  const int a = camera();
  const int b = camera();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::thread first(sendMessages, "A", a);
  std::thread second(sendMessages, "B", b);
  first.join();
  second.join();
  ASSERT_TRUE(arrived(2 * kMessages));
  std::map<char, std::vector<std::string>> byCamera;
  // Grouped by first character; an empty text goes to '?', making a third group that fails the
  // size check.
  for (const std::string& t : texts()) byCamera[t.empty() ? '?' : t[0]].push_back(t);
  ASSERT_EQ(byCamera.size(), 2u);
  for (const char name : {'A', 'B'}) {
    std::vector<std::string> expected;
    for (int i = 0; i < kMessages; ++i) {
      expected.push_back(name + std::to_string(i) + ";1.5;2.5;" + std::to_string(i * 7));
    }
    // Within each camera the order must match the send order, however the two interleave.
    EXPECT_EQ(byCamera[name], expected) << name;
  }
  close(a);
  close(b);
  stop();
}

}  // namespace ZELOR_TEST_UNIT
