/*
 * Copies the data server's atomic state into a DataStatus value, and reads and writes single bytes
 * of the kernel's output image for the status outputs. outputIOStatus sends a status value in one
 * of two ways: to the Modbus server's IO status, or in "io" mode into one image byte, with status
 * types 12..16 taken through the configured 1-based output numbers. getOutputIOStatus reads a byte
 * back and copies it to Modbus. Bad numbers are logged once per call site, since timers call these
 * on every tick.
 */
#include <atomic>
#include <cstring>

#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"

namespace {

// Status types 12..16 select outFunctions_ slots 0..4; for example, type 16 reads
// outFunctions_[4].
constexpr int kFirstStatusType = 12;
constexpr int kLastStatusType = 16;

// Logs the first out-of-range use only: the callers run on timers.
void logOnce(std::atomic<bool>& logged, const char* what, int value) {
  // exchange returns the old flag, so only the first caller to set it logs. The flag is never
  // reset, so later bad values, even different ones, stay silent.
  if (!logged.exchange(true)) DATA_LOG(kError, "{} {} is outside the output image, ignored", what, value);
}

}  // namespace

// Each field is loaded on its own, so two fields of one snapshot can come from different updates.
DataSubProcess::DataStatus DataSubProcess::GetDataStatus() const {
  DataStatus s;
  s.switchState = switchState_.load();
  s.coordinateMode = coordinateMode_.load();
  s.jogMode = jogMode_.load();
  s.controlType = controlType_.load();
  s.dragMode = dragMode_.load();
  s.toolIndex = currentTool_.load();
  s.userIndex = currentUser_.load();
  for (int i = 0; i < 6; ++i) {
    s.axisPosition[i] = axisPosition_[i].load();
    s.axisSpeed[i] = axisSpeed_[i].load();
  }
  s.stopInput = stopInput_.load();
  s.stopHandled = stopHandled_.load();
  s.releaseHandled = releaseHandled_.load();
  s.switchChanged = switchChanged_.load();
  s.controlTypeChanged = controlTypeChanged_.load();
  s.alarmPresent = alarmPresent_.load();
  s.networkFirstTick = eth2FirstTick_.load();
  s.eth2LinkState = eth2Link_.load();
  s.udpSocket = udpSocket_;
  return s;
}

void DataSubProcess::outputIOStatus(DataSubProcess* server, int type, int value, const char* mode) {
  if (server == nullptr || mode == nullptr) return;
  // In Modbus mode the type is passed on as the Modbus index unchecked, and the value is cut to
  // its low byte.
  if (std::strcmp(mode, "modbus") == 0) {
    if (server->modbus_ != nullptr) server->modbus_->refreshIoStatus(type, static_cast<std::uint8_t>(value));
    return;
  }
  // Any mode other than "modbus" and "io" is ignored.
  if (std::strcmp(mode, "io") != 0) return;
  // Types outside 12..16 are used directly as the 0-based image index.
  int index = type;
  if (type >= kFirstStatusType && type <= kLastStatusType) {
    const int number = server->outFunctions_[type - kFirstStatusType].load();
    // A configured number of 0 means no output, and it is skipped without a log. Otherwise the
    // number is 1-based: number 5 writes byte 4.
    if (number == 0) return;
    // Function-local static flags are shared by every server and thread that calls this.
    static std::atomic<bool> badNumber{false};
    if (number < 1 || number > kernel_images::kImageBytes) return logOnce(badNumber, "status output", number);
    index = number - 1;
  }
  static std::atomic<bool> badIndex{false};
  // This check catches direct types such as -1, or any type at or past kImageBytes.
  if (index < 0 || index >= kernel_images::kImageBytes) return logOnce(badIndex, "output", index);
  if (std::uint8_t* image = kernel_images::outputImage()) {
    // atomic_ref writes the byte whole while other threads read the image. The relaxed order gives
    // no ordering against other writes.
    std::atomic_ref<std::uint8_t>(image[index]).store(static_cast<std::uint8_t>(value), std::memory_order_relaxed);
  }
}

// An out-of-range channel returns 0 and skips the Modbus refresh. A null image reads as 0, and
// that 0 is still sent to Modbus.
std::uint8_t DataSubProcess::getOutputIOStatus(DataSubProcess* server, int ch) {
  static std::atomic<bool> badChannel{false};
  if (ch < 0 || ch >= kernel_images::kImageBytes) {
    logOnce(badChannel, "output channel", ch);
    return 0;
  }
  std::uint8_t* image = kernel_images::outputImage();
  const std::uint8_t value =
      image != nullptr ? std::atomic_ref<std::uint8_t>(image[ch]).load(std::memory_order_relaxed) : 0;
  if (server != nullptr && server->modbus_ != nullptr) server->modbus_->refreshIoStatus(ch, value);
  return value;
}

int DataSubProcess::outputRunStatus() {
  return lua_calls::runStatus();
}

// Through the one enable road: the owner refuses it under a stop.
void DataSubProcess::setEnable() { static_cast<void>(UpdateEnable(1)); }

