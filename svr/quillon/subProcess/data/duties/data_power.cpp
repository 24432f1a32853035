// The power thread: a power input that reads low saves the work time and
// reboots the controller.
#include <chrono>
#include <thread>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/duties/gpio_value_reader.h"
#include "svr/quillon/subProcess/data/duties/shell_line.h"

namespace {

constexpr const char* kExportLine =
    "echo 203 >> /sys/class/gpio/export;echo \"in\" >> /sys/class/gpio/gpio203/direction";
constexpr const char* kPowerValue = "/sys/class/gpio/gpio203/value";
constexpr const char* kStopScripts = "killall -10 lua";
constexpr const char* kRebootLine = "sync;echo 0 >> /sys/class/gpio/gpio101/value;reboot";
constexpr auto kSample = std::chrono::milliseconds(5);
constexpr auto kBeforeReboot = std::chrono::milliseconds(100);

}  // namespace

void DataSubProcess::powerOff() {
  DATA_LOG(kInfo, "power off!!!");
  runShellLine(kStopScripts);
  workTimeSave();
  std::this_thread::sleep_for(kBeforeReboot);
  runShellLine(kRebootLine);
}

// Only a value read as other than 1 is a power loss; a file that cannot be
// read is logged once per failing streak and tried again. Once acted on, a
// loss is acted on again only after the input was high in between.
void DataSubProcess::powerDetectThread() {
  runShellLine(kExportLine);
  GpioValueReader input(kPowerValue);
  bool armed = true;
  while (loopRun_.load()) {
    const GpioValueReader::Sample sample = input.read();
    if (sample.level == GpioValueReader::Level::kLow) {
      if (armed) {
        armed = false;
        powerOff();
      }
    } else if (sample.level == GpioValueReader::Level::kHigh) {
      if (!armed) DATA_LOG(kInfo, "power is back");
      armed = true;
    } else if (sample.firstFailure) {
      DATA_LOG(kError, "power detect: {}; trying again", sample.error);
    }
    std::this_thread::sleep_for(kSample);
  }
}
