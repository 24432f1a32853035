// The run command's terminal: reads the run's whole output on standard
// input, writes every line into a log file and shows the lines that tell
// what the controller does (terminal_filter.h), or every line with --all.
// The counts of folded client lines come when their window ends, whether or
// not another line comes, and all that are held when the input ends.
//   zelor-run-filter --log FILE [--log-max BYTES] [--all]
// Ctrl-C is the run's to act on: the filter ends when its input does, after
// the run's last lines.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/plc_host/rotating_log_file.h"
#include "sim/run_filter/terminal_filter.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zelor-run-filter --log FILE [--log-max BYTES] [--all]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string logPath;
  off_t logMax = 32 * 1024 * 1024;
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--all") {
      all = true;
    } else if (arg == "--log" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (arg == "--log-max" && i + 1 < argc) {
      char* end = nullptr;
      const long long value = std::strtoll(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || value <= 0) return usage();
      logMax = static_cast<off_t>(value);
    } else {
      return usage();
    }
  }
  if (logPath.empty()) return usage();
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  zelor::sim::RotatingLogFile log;
  std::string error;
  if (!log.Open(logPath, logMax, error)) std::printf("zelor-run-filter: %s; the lines not shown are lost\n", error.c_str());

  zelor::sim::TerminalFilter filter;
  std::vector<std::string> shown;
  const auto show = [&] {
    for (const std::string& line : shown) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    shown.clear();
  };
  const auto take = [&](std::string_view line) {
    const auto now = zelor::sim::TerminalFilter::Clock::now();
    if (log.IsOpen()) log.Line(line, zelor::sim::RotatingLogFile::Clock::now());
    if (all) {
      shown.emplace_back(line);
    } else {
      filter.Take(line, now, shown);
    }
    show();
  };
  std::string pending;
  char buffer[65536];
  for (;;) {
    // A client count falls due while no line comes: wait for input until then.
    int timeoutMs = -1;
    if (const auto due = filter.NextDue(); due != zelor::sim::TerminalFilter::Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - zelor::sim::TerminalFilter::Clock::now());
      timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      filter.Tick(zelor::sim::TerminalFilter::Clock::now(), shown);
      show();
      continue;
    }
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t from = 0;
    for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1) {
      take(std::string_view(pending).substr(from, end - from));
    }
    pending.erase(0, from);
    if (log.IsOpen()) log.Flush(zelor::sim::RotatingLogFile::Clock::now());
  }
  if (!pending.empty()) take(pending);
  filter.Finish(shown);
  show();
  log.Close();
  return 0;
}
