// writeAll against pipes: a write larger than the pipe's buffer while
// signals interrupt it, and the failures the callers tell apart by errno;
// sendAll against a socket pair.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/util/write_all.h"

namespace util = zelor::common::util;

namespace ZELOR_TEST_UNIT {

std::atomic<int> gInterrupts{0};
void countInterrupt(int) { gInterrupts.fetch_add(1); }

// Sets a signal's action for the scope, then puts the old one back.
class SignalAction {
 public:
  SignalAction(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
    sigaction(signal_, &action, &old_);
  }
  ~SignalAction() { sigaction(signal_, &old_, nullptr); }

 private:
  int signal_;
  struct sigaction old_ {};
};

struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  void closeEnd(int end) {
    if (fd[end] >= 0) close(fd[end]);
    fd[end] = -1;
  }
  int fd[2] = {-1, -1};
};

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

// The writer is this thread. Another thread keeps interrupting it; a reader
// waits until the pipe is full and three more interruptions came, so the
// write is cut short after part of it went out and then fails with EINTR
// before any did, and then drains the pipe slowly.
TEST(WriteAll, AWriteLargerThanThePipeArrivesWholeThroughInterruptions) {
  Pipe p;
  const int capacity = fcntl(p.fd[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const std::string text = pattern(512 * 1024);
  SignalAction interrupt(SIGUSR1, countInterrupt);
  gInterrupts = 0;

  // Cleared when writeAll has returned, whatever it returned.
  std::atomic<bool> writing{true};
  std::string received;
  std::thread reader([&] {
    int queued = 0;
    while (writing && ioctl(p.fd[0], FIONREAD, &queued) == 0 && queued < capacity) std::this_thread::yield();
    const int seen = gInterrupts.load();
    while (writing && gInterrupts.load() < seen + 3) std::this_thread::yield();
    char chunk[1500];
    for (;;) {
      const ssize_t n = read(p.fd[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const pthread_t writer = pthread_self();
  std::thread interrupter([&] {
    while (writing) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  const bool written = util::writeAll(p.fd[1], text);
  writing = false;
  interrupter.join();
  p.closeEnd(1);
  reader.join();

  EXPECT_TRUE(written);
  ASSERT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

TEST(WriteAll, NothingToWriteIsDoneWithoutAWrite) {
  EXPECT_TRUE(util::writeAll(-1, std::string_view()));
  EXPECT_TRUE(util::writeAll(-1, nullptr, 0));
}

// Each failure ends the write with false and leaves errno as the failed write set it.
TEST(WriteAll, AFailedWriteReturnsFalseWithItsErrno) {
  SignalAction noSigpipe(SIGPIPE, SIG_IGN);
  const std::string text = pattern(256 * 1024);
  {
    SCOPED_TRACE("the reading end closed");
    Pipe p;
    p.closeEnd(0);
    errno = 0;
    EXPECT_FALSE(util::writeAll(p.fd[1], text));
    EXPECT_EQ(errno, EPIPE);
  }
  {
    SCOPED_TRACE("a full pipe that does not block");
    Pipe p;
    ASSERT_EQ(fcntl(p.fd[1], F_SETFL, O_NONBLOCK), 0);
    const int capacity = fcntl(p.fd[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    ASSERT_LT(static_cast<std::size_t>(capacity), text.size());
    errno = 0;
    EXPECT_FALSE(util::writeAll(p.fd[1], text));
    EXPECT_EQ(errno, EAGAIN);
    // What went out before the pipe was full stays written, in order.
    std::string received(text.size(), '\0');
    ASSERT_EQ(fcntl(p.fd[0], F_SETFL, O_NONBLOCK), 0);
    const ssize_t n = read(p.fd[0], received.data(), received.size());
    ASSERT_EQ(n, capacity);
    EXPECT_EQ(received.substr(0, static_cast<std::size_t>(n)), text.substr(0, static_cast<std::size_t>(n)));
  }
  {
    SCOPED_TRACE("no such descriptor");
    errno = 0;
    EXPECT_FALSE(util::writeAll(-1, text));
    EXPECT_EQ(errno, EBADF);
  }
}

// sendAll on a socket pair: a message larger than the socket's buffer
// arrives whole, and a peer that has gone is EPIPE with SIGPIPE at its
// default action (a raised one would end this program).
TEST(SendAll, AMessageArrivesWholeAndAGonePeerIsEpipeWithoutSigpipe) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const std::string text = pattern(1024 * 1024);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[1], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(util::sendAll(fds[0], text));
  shutdown(fds[0], SHUT_WR);
  reader.join();
  EXPECT_TRUE(received == text);

  SignalAction defaultSigpipe(SIGPIPE, SIG_DFL);
  close(fds[1]);
  errno = 0;
  EXPECT_FALSE(util::sendAll(fds[0], text));
  EXPECT_EQ(errno, EPIPE);
  close(fds[0]);
}

}  // namespace ZELOR_TEST_UNIT
