// Toggles the teach button (input 21) in the PLC-runtime stand-in's input
// image every period for a number of seconds, for the status-light load run.
//   status_light_teach_toggle <host key> <seconds> <period ms>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim/plc_host/host_records.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <host key> <seconds> <period ms>\n", argv[0]);
    return 2;
  }
  // Base 0 accepts the key in decimal, hex with 0x, or octal.
  const key_t key = static_cast<key_t>(std::strtol(argv[1], nullptr, 0));
  const long seconds = std::strtol(argv[2], nullptr, 10);
  const long periodMs = std::strtol(argv[3], nullptr, 10);
  if (seconds <= 0 || periodMs <= 0) {
    std::fprintf(stderr, "seconds and period must be positive\n");
    return 2;
  }
  // Flag 0 attaches only to an existing segment, one at least as large as the records; nothing is
  // created.
  const int id = shmget(key, sizeof(zelor::sim::PlcHostRecords), 0);
  void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
  if (at == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "no host records under key %s\n", argv[1]);
    return 1;
  }
  auto* records = static_cast<zelor::sim::PlcHostRecords*>(at);
  // Atomic access to the byte, since other processes read the same shared memory.
  std::atomic_ref<std::uint8_t> button(records->di[20]);
  const auto period = std::chrono::milliseconds(periodMs);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  long toggles = 0;
  // The first toggle comes one period after start and none at or after the end: 10 s at 500 ms
  // gives 19 toggles.
  for (auto next = start + period; next < end; next += period) {
    std::this_thread::sleep_until(next);
    button.store(button.load() != 0 ? 0 : 1);
    ++toggles;
  }
  // Leaves the button released, whatever the count of toggles was.
  button.store(0);
  shmdt(at);
  std::printf("teach button toggled %ld times\n", toggles);
  return 0;
}
