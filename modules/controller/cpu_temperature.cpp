#include "modules/controller/cpu_temperature.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "lib/common/thread/stop_signal.h"
#include "lib/common/util/atomic_file.h"
#include "install_paths.h"

namespace zelor::brevan {

namespace {

constexpr auto kPeriod = std::chrono::seconds(1);

constexpr const char* kCopyFile = "temp.txt";

// A PC without the zone would otherwise print the same complaint every second.
std::atomic<bool> zoneMissingReported{false};

// The zone's text, as the kernel gives it; empty when the zone is missing.
std::string readZone(const std::string& zoneFile) {
  std::FILE* in = std::fopen(zoneFile.c_str(), "r");
  if (in == nullptr) {
    if (!zoneMissingReported.exchange(true)) {
      std::printf("[publishCpuTemperature] %s is missing; the temperature reads 0\n", zoneFile.c_str());
    }
    return {};
  }
  zoneMissingReported.store(false);
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  return std::string(text, got);
}

// Both files are rewritten every second as root in folders others can write:
// whatever lies at the name (a link, a FIFO) is replaced, never written
// through. A failure is reported once until a write succeeds again.
void writeText(const char* path, const std::string& text, std::atomic<bool>& failureReported) {
  if (zelor::common::util::replaceOwnFile(path, text)) {
    failureReported.store(false);
  } else if (!failureReported.exchange(true)) {
    std::printf("[publishCpuTemperature] can not write %s: %s\n", path, std::strerror(errno));
  }
}

std::atomic<bool> copyFailureReported{false};
std::atomic<bool> outFailureReported{false};

}  // namespace

int publishCpuTemperature(const std::string& outFile, const std::string& zoneFile) {
  // The zone's text is also kept in the working directory's temp.txt.
  const std::string text = readZone(zoneFile);
  writeText(kCopyFile, text, copyFailureReported);
  int value = 0;
  if (std::sscanf(text.c_str(), "%d", &value) != 1) value = 0;
  writeText(outFile.c_str(), std::to_string(value), outFailureReported);
  return value;
}

namespace {
zelor::common::thread::StoppableThread gPublisher;
}  // namespace

void startCpuTemperatureThread() {
  gPublisher.start([](zelor::common::thread::StopSignal& stop) {
    const std::string outFile = std::string(zelor::paths::kProjectDir) + "/cputemp";
    do {
      publishCpuTemperature(outFile);
    } while (stop.pause(kPeriod));
  });
}
void stopCpuTemperatureThread() { gPublisher.stop(); }

}  // namespace zelor::brevan
