/*
 * Runs Modbus RTU transfers to the drive. Every register access passes through linkReady before
 * and transferred after. A failure sets resync_, so the next transfer first waits kSettleMs and
 * flushes the line. A null ctx_ (failed creation or after close) makes every transfer fail with
 * errno EBADF. 32-bit values occupy two registers, with the low word at addr and the high word at
 * addr + 1.
 */
#include "tools/tramlet/slide_drive.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace tramlet_detail {

SlideDrive::SlideDrive(const char* path) {
  ctx_ = modbus_new_rtu(path, 921600, 'N', 8, 1);
  if (ctx_ == nullptr) return;
  modbus_set_slave(ctx_, 1);
  // The connect result is not checked; a failed connect shows up as failed transfers.
  modbus_connect(ctx_);
}

SlideDrive::~SlideDrive() { close(); }

bool SlideDrive::linkReady() {
  if (ctx_ == nullptr) {
    errno = EBADF;
    return false;
  }
  if (resync_) {
    // The settle wait runs in the calling thread and delays that transfer by kSettleMs.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    modbus_flush(ctx_);
    resync_ = false;
  }
  return true;
}

int SlideDrive::transferred(int rc) {
  if (rc < 0) resync_ = true;
  return rc;
}

void SlideDrive::close() {
  if (ctx_ == nullptr) return;
  modbus_close(ctx_);
  modbus_free(ctx_);
  ctx_ = nullptr;
}

int SlideDrive::readInputs(int addr, int count, std::uint16_t* dest) {
  if (!linkReady()) return -1;
  return transferred(modbus_read_input_registers(ctx_, addr, count, dest));
}

int SlideDrive::writeRegister(int addr, std::uint16_t value) {
  if (!linkReady()) return -1;
  return transferred(modbus_write_register(ctx_, addr, value));
}

int SlideDrive::writeRegister32(int addr, std::int32_t value) {
  if (!linkReady()) return -1;
  const auto u = static_cast<std::uint32_t>(value);
  // For example -2 becomes 0xFFFFFFFE, which is sent as {0xFFFE, 0xFFFF}.
  const std::uint16_t words[2] = {static_cast<std::uint16_t>(u & 0xFFFFu), static_cast<std::uint16_t>(u >> 16)};
  return transferred(modbus_write_registers(ctx_, addr, 2, words));
}

int SlideDrive::readHolding(int addr, std::uint16_t& value) {
  if (!linkReady()) return -1;
  return transferred(modbus_read_registers(ctx_, addr, 1, &value));
}

int SlideDrive::writeControlWord(std::uint16_t value) {
  // Recorded before the write, so controlWord() reports the requested value even when the write
  // fails.
  controlWord_ = value;
  return writeRegister(reg::kControlWord, value);
}

int SlideDrive::readInput32(int addr, std::int32_t& value) {
  std::uint16_t words[2] = {0, 0};
  const int rc = readInputs(addr, 2, words);
  // Only a full two-register read updates value.
  if (rc == 2) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[0]) | (static_cast<std::uint32_t>(words[1]) << 16));
  return rc;
}

}  // namespace tramlet_detail
