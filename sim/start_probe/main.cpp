// The run command's start-up check. It reads what a text-port client's first
// RobotMode() would depend on without connecting to 29999 or 30003, which
// serve one client each: both ports listening (/proc/net/tcp), the project's
// control mode handed over in the status memory, and a robot mode in its
// status record.
//   zelor-start-probe
// Exits 0 once the controller has started: prints nothing when a client
// would be served (the mode "tcp"), or a line naming the project's other
// remote-control mode, under which text commands answer -1. Otherwise prints
// what is still starting and exits 1.
//   zelor-start-probe --forget
// Before a start: clears what a previous run left of these facts in the
// status memory (the control-mode text, the record's robot mode), which
// outlives the programs, so that the check above reads only this run's.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "lib/common/ipc/real_time_data.h"
#include "lib/common/ipc/robot_map_layout.h"

namespace {

constexpr int kTextPorts[] = {29999, 30003};
constexpr char kTcpMode[] = "tcp";

// A socket in state LISTEN (0A) on the local port, IPv4 or IPv6.
bool listening(int port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string sl, address, remote, state;
    std::string line;
    std::getline(in, line);  // header
    while (in >> sl >> address >> remote >> state) {
      std::getline(in, line);
      if (state == "0A" && address.size() > 5 && address.compare(address.size() - 5, 5, local) == 0) return true;
    }
  }
  return false;
}

int stillStarting(const char* what) {
  std::puts(what);
  return 1;
}

// The status memory, attached for reading (or writing); null when it does
// not exist (the probe never creates it).
char* attachStatusMemory(bool write) {
  const key_t key = ftok(robot_map::kKeyPath, robot_map::kKeyId);
  const int id = key == -1 ? -1 : shmget(key, 0, 0);
  if (id == -1) return nullptr;
  void* at = shmat(id, nullptr, write ? 0 : SHM_RDONLY);
  return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
}

int forget() {
  char* entry = attachStatusMemory(true);
  if (entry == nullptr) return 0;
  std::memset(entry + robot_map::kControlMode, 0, robot_map::kControlModeSize);
  const std::int32_t none = 0;
  std::memcpy(entry + robot_map::kRecord + offsetof(RealTimeData_t, RobotMode), &none, sizeof none);
  shmdt(entry);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--forget") == 0) return forget();
  for (const int port : kTextPorts) {
    if (!listening(port)) {
      std::printf("brevan does not listen on %d yet\n", port);
      return 1;
    }
  }
  // Attach only: the probe never creates the status memory nor writes it.
  const char* entry = attachStatusMemory(false);
  if (entry == nullptr) return stillStarting("the status memory does not exist yet or cannot be attached");

  char mode[robot_map::kControlModeSize + 1] = {};
  std::memcpy(mode, entry + robot_map::kControlMode, robot_map::kControlModeSize);
  std::int32_t robotMode = 0;
  std::memcpy(&robotMode, entry + robot_map::kRecord + offsetof(RealTimeData_t, RobotMode), sizeof robotMode);
  shmdt(entry);

  if (mode[0] == '\0') {
    return stillStarting(
        "the data server has not yet handed brevan the project's control mode (text commands answer -1)");
  }
  if (robotMode < 1) {
    return stillStarting("the data server has not yet written a valid status record (RobotMode() answers 0)");
  }
  if (std::strcmp(mode, kTcpMode) != 0) {
    std::printf("the project's remote-control mode is \"%s\": text commands answer -1 until POST "
                "/settings/function/remoteControl selects \"tcp\"\n",
                mode);
  }
  return 0;
}
