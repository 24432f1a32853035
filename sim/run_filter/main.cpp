// The run command's terminal: reads the run's whole output on standard
// input, writes every line into a log file and shows the lines that tell
// what the controller does (terminal_filter.h), or every line with --all.
//   zelor-run-filter --log FILE [--log-max BYTES] [--all]
// Ctrl-C is the run's to act on: the filter ends when its input does, after
// the run's last lines.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
  const auto take = [&](std::string_view line) {
    if (log.IsOpen()) log.Line(line, zelor::sim::RotatingLogFile::Clock::now());
    if (all || filter.Shows(line)) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
  };
  std::string pending;
  char buffer[65536];
  for (;;) {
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
  log.Close();
  return 0;
}
