#pragma once

// Whether this process runs inside tests/harness/isolate.sh, asked before a
// test mounts over a folder of the system (/etc, /dev, /media). The sandbox
// sets the host-tool log's variable and has a network namespace of its own
// that holds the loopback alone; a machine's own namespace has more.

#include <cstdlib>
#include <fstream>
#include <string>

namespace zelor::test {

// False with why set outside the sandbox.
inline bool insideIsolation(std::string& why) {
  if (std::getenv("ZELOR_HOST_TOOLS_LOG") == nullptr) {
    why = "ZELOR_HOST_TOOLS_LOG is not set: run through tests/harness/isolate.sh";
    return false;
  }
  std::ifstream devices("/proc/net/dev");
  std::string line;
  int lines = 0;
  while (std::getline(devices, line)) {
    if (++lines <= 2) continue;  // the table's two header lines
    const std::size_t colon = line.find(':');
    const std::size_t start = line.find_first_not_of(' ');
    if (colon == std::string::npos || start == std::string::npos) continue;
    const std::string name = line.substr(start, colon - start);
    if (name != "lo") {
      why = "the network namespace holds " + name + ": run through tests/harness/isolate.sh";
      return false;
    }
  }
  if (lines < 3) {
    why = "/proc/net/dev lists no device: run through tests/harness/isolate.sh";
    return false;
  }
  return true;
}

}  // namespace zelor::test
