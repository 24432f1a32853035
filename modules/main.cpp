// Control program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "install_paths.h"
#include "lib/common/network/sigpipe.h"
#include "modules/controller/console_relay.h"
#include "modules/controller/deferred_channel_log.h"
#include "modules/controller/feedback_senders.h"
#include "modules/controller/module_controller.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/module_log.h"

namespace {

// The command queue pair is open before main runs, whether or not the data
// server runs yet.
[[maybe_unused]] const bool kExchangeOpen = (m_exchange.open(zelor::paths::kLogKeyPath), true);

// Standard output's one-byte buffer.
// BUFSIZ bytes although one is used: some C libraries and checkers take a
// buffer handed to setvbuf as BUFSIZ long.
char gStdoutBuffer[BUFSIZ];

int countThreads() {
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// The threads a finished run keeps: the main thread, and under the race
// checker its runtime's own, started with the first thread.
#if defined(__SANITIZE_THREAD__)
constexpr int kThreadsAtEnd = 2;
#else
constexpr int kThreadsAtEnd = 1;
#endif

// The threads of this process once the last one ending has gone (threads
// that were stopped and detached leave within moments of their stop).
int threadsLeft() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = countThreads();
  while (count > kThreadsAtEnd && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = countThreads();
  }
  return count;
}

}  // namespace

int main() {
  // SIGINT and SIGTERM are taken here only: every thread started from now on
  // (the log's included) inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Channel 15's lines are written off the command threads' replies.
  zelor::brevan::DeferredChannelLog channelLog(15);

  // A client that drops its connection mid-reply must not end the program.
  zelor::common::network::IgnoreSigpipe();

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::puts("this is Brevanor!");
  MODULE_LOG(kInfo, "change this stream to fifo .....");

  // The console becomes the FIFO. Nothing waits for its reader: a line that
  // does not fit is lost, and output flows again once a reader drains it.
  const char* fifo = zelor::paths::kFifoBrevan;
  if (access(fifo, F_OK) != 0 && mkfifo(fifo, 0777) != 0) std::fprintf(stderr, "Could not create fifo %s\n", fifo);
  std::freopen(fifo, "w+", stdout);
  const int fd = fileno(stdout);
  const int ret = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  MODULE_LOG(kInfo, "brevan ...  fd = {} ,ret = {}.", fd, ret);
  std::setvbuf(stdout, gStdoutBuffer, _IOFBF, 1);
  // Repeated console lines reach the FIFO once, then as a count.
  zelor::brevan::ConsoleRelay console;
  std::string consoleError;
  const int fifoFd = dup(fd);
  if (fifoFd < 0 || !console.Start(fd, fifoFd, consoleError)) {
    if (fifoFd >= 0) close(fifoFd);
    MODULE_LOG(kInfo, "console lines not collapsed: {}", fifoFd < 0 ? std::strerror(errno) : consoleError);
  }

  zelor::brevan::ModuleController controller;
  // The stop waits on a thread of its own: LoadAll keeps this thread while
  // the app-protocol port serves.
  std::thread stopper([stopSignals, &controller] {
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    MODULE_LOG(kInfo, "brevan stopping on signal {}", received);
    controller.RequestStop();
  });
  controller.LoadAll();
  // Should the app-protocol server give up, the other ports serve on until
  // a stop signal.
  controller.WaitForStop();
  controller.StopAll();
  stopper.join();
  std::fflush(stdout);
  console.Stop();
  channelLog.stop();
  // Every thread has been joined: the exit status says whether one is left.
  const int left = threadsLeft();
  if (left > kThreadsAtEnd) {
    std::fprintf(stderr, "brevan: %d threads still running at exit\n", left);
    return 1;
  }
  return 0;
}
