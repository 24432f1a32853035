// Developer viewer: prints every log channel's lines as they arrive. The
// lines of one pass over the channels leave in as few writes as their size
// allows, so that the run's filter behind it wakes once for many lines.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "lib/log/log_line.h"
#include "sim/log_reader/log_queue_reader.h"

namespace {
volatile std::sig_atomic_t running = 1;
void stop(int) { running = 0; }

char gOutput[64 * 1024];
}  // namespace

int main() {
  std::signal(SIGINT, stop);
  std::signal(SIGTERM, stop);
  std::setvbuf(stdout, gOutput, _IOFBF, sizeof gOutput);
  while (running) {
    bool any = false;
    for (int ch = 0; ch < spdlog::kLogChannelCount; ++ch) {
      for (std::string& text : zelor::sim::drainLogChannel(ch)) {
        any = true;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::printf("[ch%02d] %s\n", ch, text.c_str());
      }
    }
    if (any) {
      std::fflush(stdout);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::fflush(stdout);
  return 0;
}
