// Long mixed load on the whole stack (the stand-in PLC host with the data
// server and kernel, and brevan), run by bench/soak.sh inside the isolation
// harness:
//   soak <host pid> <brevan pid> <minutes> <work dir>
// The work dir holds the host's standard error (host.stderr) and output
// (host.stdout), and receives the ledger of the settings the soak wrote
// (settings_ledger.txt). An idle minute, then move, script, garbage-and-drop
// and stop phases in turn until the time is up, each ending at a quiescent
// point (every soak client closed, 2 s of quiet) where the stack's processes
// and System V objects are sampled. Prints a table of the samples and one
// pass/fail line; exit 0 on pass.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/command_load/feedback_clients.h"
#include "bench/soak/clients.h"
#include "bench/soak/soak_run.h"
#include "bench/soak/text_file.h"

namespace zelor::bench::soak {
namespace {

// A burst of settings writes through the data port: the Modbus function
// settings file as it is, with a "soakMark" key counting up, as fast as the
// port answers, for `seconds` (or until the port is gone). Prints each mark
// the port acknowledged, so that a kill in the middle can be checked against
// what the file holds afterwards.
int settingsBurst(int seconds, const std::string& path) {
  std::string text = readText(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
    std::fprintf(stderr, "settings burst: %s is not a JSON object\n", path.c_str());
    return 2;
  }
  const std::string head = text.substr(0, text.size() - 1);
  const bool empty = text.find_first_not_of(" \t\r\n", 1) == text.size() - 1;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  long written = 0;
  for (long mark = 1; Clock::now() < end; ++mark) {
    const std::string body = head + (empty ? "" : ",") + "\"soakMark\": " + std::to_string(mark) + "}";
    const std::string reply = exchangeOnce(12345, httpRequest("POST", "/settings/function/modbusctrl", body), 2000ms);
    if (reply.rfind("HTTP/1.1 200", 0) == 0) {
      std::printf("acknowledged %ld\n", mark);
      ++written;
    } else if (reply.empty()) {
      break;  // the data server is gone
    }
  }
  std::printf("settings burst: %ld writes acknowledged\n", written);
  return 0;
}

}  // namespace
}  // namespace zelor::bench::soak

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  if (argc == 4 && std::string(argv[1]) == "--settings-burst") {
    return zelor::bench::soak::settingsBurst(std::atoi(argv[2]), argv[3]);
  }
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: soak <host pid> <brevan pid> <minutes> <work dir> <stand-alone cycle pid>\n"
                 "       soak --settings-burst <seconds> <modbusctrl.json>\n");
    return 2;
  }
  zelor::bench::soak::Soak soak(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), argv[4],
                                std::atoi(argv[5]));
  return soak.run();
}
