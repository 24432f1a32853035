// The debug stream in-process: lines handed to debug() reach every TCP client
// of port 11000 through the fixed queue 1234.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "svr/quillon/subProcess/debug/debug_sub_process.h"
#include "tests/clients/http_client.h"
#include "tests/harness/deadlines.h"
#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zelor::test::connectLoopback;

// The listening port, checked below through the "Listen port:11000" line in stdout.
constexpr int kPort = 11000;
constexpr auto kDeadline = zelor::test::kEventDeadline;

// Polls every 2 ms and checks once more after the deadline, so a condition that turns true right
// at the timeout still counts.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return cond();
}

// Reads what is there now, without waiting.
void readAvailable(int fd, std::string& got) {
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout makes poll return at once, so the loop ends as soon as nothing more is
    // buffered.
    if (poll(&p, 1, 0) <= 0) return;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A closed peer or a receive error also ends the read.
    if (n <= 0) return;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// Reads until got holds text.
bool receive(int fd, std::string& got, const std::string& text, std::chrono::milliseconds timeout = kDeadline) {
  // got keeps growing across calls, so a caller passes the same string to collect a stream in
  // pieces.
  return waitFor([&] {
    readAvailable(fd, got);
    return got.find(text) != std::string::npos;
  }, timeout);
}

// Lets the sandbox's queues grow past the system default, as the
// controller's root (with CAP_SYS_RESOURCE) may.
void allowQueueBytes(int bytes) {
  // msgmnb is the default byte limit of newly created System V queues, so this must run before the
  // stream creates its queue; it needs write access to /proc.
  std::FILE* f = std::fopen("/proc/sys/kernel/msgmnb", "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%d\n", bytes);
  std::fclose(f);
}

msqid_ds queueInfo() {
  msqid_ds info{};
  // msgget with flags 0 only looks up an existing queue; when there is none, msgctl fails and the
  // zeroed info is returned.
  msgctl(msgget(DebugSubProcess::kQueueKey, 0), IPC_STAT, &info);
  return info;
}

class DebugStream : public ::testing::Test {
 protected:
  // size is the queue length in lines: 50 gives a msg_qbytes of 50 × 256.
  void startStream(int size = 50) {
    stream_ = std::make_unique<DebugSubProcess>(kPort, size);
    EXPECT_EQ(stream_->status(), ISubProcess::kNotRunning);
    stream_->start();
    EXPECT_EQ(stream_->status(), ISubProcess::kRunning);
  }

  // A connected client, once the loop has taken it into its table.
  int connectClient(std::size_t clientsAfter, int receiveBuffer = 0) {
    int fd = -1;
    // Retries the connect until the listener accepts or the deadline passes.
    waitFor([&] { return (fd = connectLoopback(kPort, receiveBuffer)) >= 0; }, kDeadline);
    EXPECT_GE(fd, 0);
    // Waits until the loop has registered the client, since a line sent earlier would not reach
    // it.
    EXPECT_TRUE(waitFor([&] { return stream_->clientBacklog().size() == clientsAfter; }, kDeadline));
    return fd;
  }

  void TearDown() override { stream_.reset(); }

  std::unique_ptr<DebugSubProcess> stream_;
};

TEST_F(DebugStream, EveryClientGetsTheLinesAndALeavingClientHarmsNoOther) {
  zelor::test::StdoutCapture out;
  startStream();
  const int a = connectClient(1);
  std::string gotA;
  std::string gotB;

  // 0 means the line was queued.
  ASSERT_EQ(stream_->debug("one\r\n"), 0);
  EXPECT_TRUE(receive(a, gotA, "one\r\n"));

  // A 300-byte line without a line end reaches the client only as its first 256 bytes; the 44 X's
  // never arrive.
  const std::string longLine = std::string(256, 'L') + std::string(44, 'X');
  ASSERT_EQ(stream_->debug(longLine.c_str()), 0);
  EXPECT_TRUE(receive(a, gotA, std::string(256, 'L')));
  ASSERT_EQ(stream_->debug("end\r\n"), 0);
  EXPECT_TRUE(receive(a, gotA, "end\r\n"));
  EXPECT_EQ(gotA, "one\r\n" + std::string(256, 'L') + "end\r\n");

  // A client that joins later gets only the lines sent after it joined: gotB starts at "two".
  const int b = connectClient(2);
  ASSERT_EQ(stream_->debug("two\r\n"), 0);
  EXPECT_TRUE(receive(a, gotA, "two\r\n"));
  EXPECT_TRUE(receive(b, gotB, "two\r\n"));
  EXPECT_EQ(gotB, "two\r\n");

  // After one client leaves, the table drops to one and the other still gets every line.
  close(a);
  EXPECT_TRUE(waitFor([&] { return stream_->clientBacklog().size() == 1; }, kDeadline));
  ASSERT_EQ(stream_->debug("three\r\n"), 0);
  EXPECT_TRUE(receive(b, gotB, "three\r\n"));
  EXPECT_EQ(gotB, "two\r\nthree\r\n");
  close(b);
  stream_.reset();

  const std::string printed = out.finish();
  EXPECT_NE(printed.find("Listen port:11000"), std::string::npos) << printed;
  EXPECT_NE(printed.find("New client arrived, current count:1."), std::string::npos) << printed;
  EXPECT_NE(printed.find("New client arrived, current count:2."), std::string::npos) << printed;
  EXPECT_NE(printed.find("Connection closed."), std::string::npos) << printed;
}

TEST_F(DebugStream, LinesLeaveTheQueueWithNoClient) {
  startStream();
  // msg_qbytes is 50 lines of 256 bytes.
  EXPECT_EQ(queueInfo().msg_qbytes, 50u * 256u);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(stream_->debug("unheard\r\n"), 0);
  // With no client connected the loop still empties the queue.
  EXPECT_TRUE(waitFor([] { return queueInfo().msg_qnum == 0; }, kDeadline)) << queueInfo().msg_qnum;
}

TEST_F(DebugStream, FullQueueDropsTheLineWithoutWaiting) {
  // Constructed but never started, so nothing reads the queue and 50 lines fill it.
  stream_ = std::make_unique<DebugSubProcess>(kPort, 50);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(stream_->debug("kept\r\n"), 0) << i;
  const auto begin = Clock::now();
  errno = 0;
  // The 51st line fails at once with EAGAIN instead of blocking until there is room.
  EXPECT_EQ(stream_->debug("dropped\r\n"), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_LT(Clock::now() - begin, 1s);
  EXPECT_EQ(queueInfo().msg_qnum, 50u);
  // A null line is refused.
  EXPECT_EQ(stream_->debug(nullptr), -1);
}

TEST_F(DebugStream, ManyLinesArriveWholeAndInOrder) {
  // Raises the system limit first, so a 500-line queue of 500 × 256 bytes can be created.
  allowQueueBytes(500 * 256);
  startStream(500);
  EXPECT_EQ(queueInfo().msg_qbytes, 500u * 256u);
  const int a = connectClient(1);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    char line[64];
    // Numbered lines all differ, so none is collapsed, and the received text must equal all 300
    // lines in order.
    std::snprintf(line, sizeof line, "line %03d of the stream\r\n", i);
    expected += line;
    ASSERT_EQ(stream_->debug(line), 0) << i;
  }
  std::string got;
  EXPECT_TRUE(receive(a, got, "line 299 of the stream\r\n"));
  EXPECT_EQ(got, expected);
  close(a);
}

// Identical consecutive lines go out once, then as a count: when another line
// comes, or by the timer once the copies stop.
TEST_F(DebugStream, RepeatedLinesAreSentOnceThenCounted) {
  allowQueueBytes(500 * 256);
  startStream(500);
  const int a = connectClient(1);
  struct Case {
    const char* name;
    int copies;
    const char* after;  // the line that ends the copies; null: none comes
    std::string expected;
  };
  // The first copy goes out as is and the rest as a count of copies - 1: 200 copies give "repeated
  // 199 times". With no following line, the timer flushes the count, and a single copy adds no
  // count line.
  const Case cases[] = {
      {"ended by another line", 200, "other\r\n", "same\r\nlast message repeated 199 times\r\nother\r\n"},
      {"ended by silence", 30, nullptr, "same\r\nlast message repeated 29 times\r\n"},
      {"a single copy", 1, "other\r\n", "same\r\nother\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.copies; ++i) ASSERT_EQ(stream_->debug("same\r\n"), 0) << i;
    if (c.after != nullptr) {
      ASSERT_EQ(stream_->debug(c.after), 0);
    }
    std::string got;
    EXPECT_TRUE(receive(a, got, c.expected)) << got;
    EXPECT_EQ(got, c.expected);
    // A line between the cases, so that none continues the copies before it.
    ASSERT_EQ(stream_->debug("between\r\n"), 0);
    std::string between;
    EXPECT_TRUE(receive(a, between, "between\r\n"));
  }
  // Groups of lines that come again and again are counted as a group.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(stream_->debug("first\r\n"), 0);
    ASSERT_EQ(stream_->debug("second\r\n"), 0);
  }
  ASSERT_EQ(stream_->debug("end\r\n"), 0);
  std::string got;
  // Of the 50 pairs, the first two go out whole and the other 48 are counted as a group: 2 + 48 =
  // 50.
  const std::string expected = "first\r\nsecond\r\nfirst\r\nsecond\r\nlast 2 messages repeated 48 times\r\nend\r\n";
  EXPECT_TRUE(receive(a, got, expected)) << got;
  EXPECT_EQ(got, expected);
  close(a);
}

TEST_F(DebugStream, FloodingAndStalledClientsStayBounded) {
  allowQueueBytes(500 * 256);
  startStream(500);
  // Clients are counted in as they join; the stalled one gets a 4096-byte receive buffer and never
  // reads, so its pending output piles up on the server.
  const int flooder = connectClient(1);
  const int stalled = connectClient(2, 4096);
  const int reader = connectClient(3);

  // 50 MB from one client: all taken and thrown away.
  std::thread flood([flooder] {
    const std::string chunk(1 << 16, 'f');
    std::size_t sent = 0;
    // Sends until 50 MB have gone or a send fails; MSG_NOSIGNAL turns a closed peer into an error
    // instead of SIGPIPE.
    while (sent < 50u * 1000 * 1000) {
      const ssize_t n = send(flooder, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });

  // 10,000 whole 256-byte lines, more than 2 MiB, while one client never reads.
  constexpr int kLines = 10000;
  std::atomic<std::size_t> readBytes{0};
  std::atomic<bool> reading{true};
  std::thread readerThread([&] {
    char buf[65536];
    while (reading) {
      pollfd p{reader, POLLIN, 20};
      if (poll(&p, 1, 20) > 0) {
        const ssize_t n = recv(reader, buf, sizeof buf, 0);
        if (n <= 0) return;
        readBytes += static_cast<std::size_t>(n);
      }
    }
  });
  // Each line differs from the one before: none is collapsed.
  constexpr std::size_t kLineSize = 256;
  // Each line is a five-digit number plus a space, padded with x to 254 bytes, then CRLF, so every
  // line is exactly 256 bytes. debug is retried for up to the deadline whenever the queue is full.
  for (int i = 0; i < kLines; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%05d ", i);
    std::string line = head;
    line.resize(kLineSize - 2, 'x');
    line += "\r\n";
    const auto until = Clock::now() + kDeadline;
    while (stream_->debug(line.c_str()) != 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  }
  flood.join();
  // The reading client must get all 10,000 × 256 = 2,560,000 bytes despite the flooding and the
  // stalled clients.
  EXPECT_TRUE(waitFor([&] { return readBytes.load() == kLines * kLineSize; }, kDeadline)) << readBytes.load();

  // Pending output per client may go past kMaxPendingOutput by at most one tick's worth of
  // 256-byte lines.
  const std::size_t bound = DebugSubProcess::kMaxPendingOutput + DebugSubProcess::kLinesPerTick * 256;
  // All three clients stay connected, and none has unread input left, so the flood was fully taken
  // in.
  EXPECT_TRUE(waitFor([&] {
    const auto backlog = stream_->clientBacklog();
    return backlog.size() == 3 && std::all_of(backlog.begin(), backlog.end(), [](const auto& c) { return c.input == 0; });
  }, kDeadline));
  std::size_t largest = 0;
  for (const auto& client : stream_->clientBacklog()) largest = std::max(largest, client.output);
  // More than half the limit must have built up, so the stalled client really hit the bound
  // instead of being dropped early.
  EXPECT_GT(largest, DebugSubProcess::kMaxPendingOutput / 2);
  EXPECT_LE(largest, bound);

  reading = false;
  readerThread.join();
  for (int fd : {flooder, stalled, reader}) close(fd);
}

TEST_F(DebugStream, StopEndsTheLoopAndStartServesAgain) {
  startStream();
  const int a = connectClient(1);
  const auto begin = Clock::now();
  // stop must return within 3 s, empty the client table and close the port, so a new connect is
  // refused.
  stream_->stop();
  EXPECT_LT(Clock::now() - begin, 3s);
  EXPECT_EQ(stream_->status(), 1);
  EXPECT_TRUE(stream_->clientBacklog().empty());
  const int refused = connectLoopback(kPort);
  EXPECT_LT(refused, 0);
  if (refused >= 0) close(refused);
  close(a);

  // The same object starts again, and a new client is served on the same port.
  stream_->start();
  EXPECT_EQ(stream_->status(), ISubProcess::kRunning);
  const int b = connectClient(1);
  std::string got;
  ASSERT_EQ(stream_->debug("again\r\n"), 0);
  EXPECT_TRUE(receive(b, got, "again\r\n"));
  close(b);
}

}  // namespace ZELOR_TEST_UNIT
