// Developer viewer: prints every log channel's lines as they arrive. The
// lines of one pass over the channels leave in as few writes as their size
// allows, so that the run's filter behind it wakes once for many lines.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "lib/log/log_line.h"
#include "sim/log_reader/log_queue_reader.h"

namespace {
volatile std::sig_atomic_t running = 1;
void stop(int) { running = 0; }

// One line a line of the message: the first behind "[chNN] ", the rest of a
// message of several lines (a reply of several lines that a line logs)
// behind "[chNN]+ ", so that each is still known as the channel's.
void printMessage(int channel, std::string_view text) {
  const char* mark = "] ";
  for (;;) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    std::printf("[ch%02d%s%.*s\n", channel, mark, static_cast<int>(line.size()), line.data());
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
    mark = "]+ ";
  }
}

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
        printMessage(ch, text);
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
