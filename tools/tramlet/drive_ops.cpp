// Drive operations on the control word and the set-point handshake.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/tramlet/slide_drive.h"

using namespace std::chrono_literals;

namespace tramlet_detail {

namespace {

// Bit positions in the control word and the status word. kSlowSpeed is the absolute speed at or
// below which waitSlow treats the drive as slowed down.
constexpr int kBitQuickStopOff = 2;
constexpr int kBitEnable = 3;
constexpr int kBitNewSetPoint = 4;
constexpr int kBitChangeImmediately = 5;
constexpr int kBitFaultReset = 7;
constexpr int kBitHalt = 8;
constexpr int kBitTrackType9 = 9;
constexpr int kStatusEnabled = 2;
constexpr int kStatusAcknowledged = 12;
constexpr std::int64_t kSlowSpeed = 9999;

// Each failure prints the operation name and its own site number, so a log line shows which step
// failed.
void commFailed(const char* op, int site) { std::printf("%s[%d] comm failed!!\n", op, site); }

}  // namespace

// The control word is changed in the shadow controlWord_ and written whole without reading the
// drive; other registers are read, changed and written back. Example: with shadow 0x0006, setting
// bit 3 writes 0x000E. Returns 0, or -1 on a failed transfer.
int SlideDrive::setRegisterBit(int addr, int bit, bool on) {
  const auto mask = static_cast<std::uint16_t>(1u << bit);
  if (addr == reg::kControlWord) {
    controlWord_ = static_cast<std::uint16_t>(on ? (controlWord_ | mask) : (controlWord_ & ~mask));
    return writeRegister(addr, controlWord_) == 1 ? 0 : -1;
  }
  std::uint16_t value = 0;
  if (readHolding(addr, value) != 1) return -1;
  value = static_cast<std::uint16_t>(on ? (value | mask) : (value & ~mask));
  return writeRegister(addr, value) == 1 ? 0 : -1;
}

// out gets 0 or 1. On a failed read it is left unchanged and -1 is returned.
int SlideDrive::checkInputRegisterBit(int addr, int bit, int& out) {
  std::uint16_t value = 0;
  if (readInputs(addr, 1, &value) != 1) return -1;
  out = (value >> bit) & 1;
  return 0;
}

// Returns 1 when enabled, 0 when not, and -1 on a communication failure.
int SlideDrive::isEnable() {
  int enabled = 0;
  if (checkInputRegisterBit(in::kStatusWord, kStatusEnabled, enabled) != 0) {
    std::printf("[%d] comm failed!!\n", 101);
    return -1;
  }
  return enabled;
}

int SlideDrive::setEnable(bool on) {
  // Up to 11 tries, 10 ms apart, rewriting the bit each time. Returns 0 once the status bit
  // matches and -1 on a communication failure or if it never matches.
  for (int attempt = 0; attempt < 11; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(10ms);
    if (setRegisterBit(reg::kControlWord, kBitEnable, on) != 0) {
      commFailed("setEnable", 102);
      return -1;
    }
    int enabled = 0;
    if (checkInputRegisterBit(in::kStatusWord, kStatusEnabled, enabled) != 0) {
      commFailed("setEnable", 103);
      return -1;
    }
    if (enabled == (on ? 1 : 0)) return 0;
  }
  return -1;
}

int SlideDrive::setTrackType(int type) {
  // The unsigned cast makes negative types fail the same test as values above 2. Only 0, 1 and 2
  // pass, and -2 marks a bad argument apart from -1 for communication.
  if (static_cast<unsigned>(type) > 2) {
    std::printf("%s[%d]trackType %d is wrong!!\n", "setTrackType", 104, type);
    return -2;
  }
  // Starting from the shadow, bits 5 and 9 are cleared and bit 5 is set only for an odd type. Type
  // 1 sets bit 5; types 0 and 2 leave both bits clear.
  auto cw = static_cast<std::uint16_t>(controlWord_ & ~((1u << kBitChangeImmediately) | (1u << kBitTrackType9)));
  if ((type & 1) != 0) cw = static_cast<std::uint16_t>(cw | (1u << kBitChangeImmediately));
  if (writeControlWord(cw) != 1) {
    commFailed("setTrackType", 105);
    return -1;
  }
  return 0;
}

int SlideDrive::faultReset() {
  if (setRegisterBit(reg::kControlWord, kBitFaultReset, true) != 0) {
    commFailed("faultReset", 106);
    return -1;
  }
  // The bit stays set for 100 ms before it is cleared, so the drive sees a pulse.
  std::this_thread::sleep_for(100ms);
  if (setRegisterBit(reg::kControlWord, kBitFaultReset, false) != 0) {
    commFailed("faultReset", 107);
    return -1;
  }
  return 0;
}

int SlideDrive::halt(bool on, int mode) {
  if (static_cast<unsigned>(mode) > 4) {
    std::printf("%s[%d]haltMode %d is wrong!!\n", "halt", 108, mode);
    return -2;
  }
  // The mode is written only when halting. Releasing with on false leaves the halt-mode register
  // as it was.
  if (on && writeRegister(reg::kHaltMode, static_cast<std::uint16_t>(mode)) != 1) {
    commFailed("halt", 109);
    return -1;
  }
  if (setRegisterBit(reg::kControlWord, kBitHalt, on) != 0) {
    commFailed("halt", 110);
    return -1;
  }
  return 0;
}

int SlideDrive::quickStop(bool flag, int mode) {
  // The mode is written only for flag false, the call that clears bit 2. flag true sets the bit
  // again without touching the mode, and the mode is not range-checked here.
  if (!flag && writeRegister(reg::kQuickStopMode, static_cast<std::uint16_t>(mode)) != 1) {
    commFailed("quickStop", 111);
    return -1;
  }
  if (setRegisterBit(reg::kControlWord, kBitQuickStopOff, flag) != 0) {
    commFailed("quickStop", 112);
    return -1;
  }
  return 0;
}

int SlideDrive::setPosition(std::int32_t pos) {
  const auto u = static_cast<std::uint32_t>(pos);
  // Prints the low half, then the high half: -1 gives 0xFFFF 0xFFFF, and 65536 gives 0x0000
  // 0x0001.
  std::printf("posi = %d, hex=0x%04X 0x%04X\n", pos, u & 0xFFFFu, u >> 16);
  if (writeRegister32(reg::kTargetPosition, pos) != 2) {
    std::printf("[%d] comm failed!!\n", 113);
    return -1;
  }
  return 0;
}

int SlideDrive::updatePosition(int n) {
  if (setRegisterBit(reg::kControlWord, kBitNewSetPoint, true) != 0) {
    commFailed("updatePosition", 114);
    return -1;
  }
  bool acknowledged = false;
  // Polls for the acknowledge bit up to 10·n times, 100 µs apart; n = 5 gives 50 polls. A timeout
  // is only printed: the bit is still lowered and 0 returned. For n ≤ 0 there is no poll and the
  // timeout is printed.
  for (int poll = 0; poll < 10 * n; ++poll) {
    int bit = 0;
    if (checkInputRegisterBit(in::kStatusWord, kStatusAcknowledged, bit) != 0) {
      commFailed("updatePosition", 115);
      return -1;
    }
    if (bit != 0) {
      acknowledged = true;
      break;
    }
    std::this_thread::sleep_for(100us);
  }
  if (!acknowledged) std::printf("%s[%d]time out\n", "updatePosition", 116);
  if (setRegisterBit(reg::kControlWord, kBitNewSetPoint, false) != 0) {
    commFailed("updatePosition", 117);
    return -1;
  }
  return 0;
}

bool SlideDrive::waitSlow(std::int32_t& speed) {
  speed = 0;
  // Up to 31 reads, 50 ms apart, about 1.5 s in all. A failed readInput32 is not told apart from a
  // real reading.
  for (int read = 0; read < 31; ++read) {
    if (read > 0) std::this_thread::sleep_for(50ms);
    readInput32(in::kActualSpeed, speed);
    if (std::llabs(static_cast<long long>(speed)) <= kSlowSpeed) return true;
  }
  return false;
}

void SlideDrive::printSlowdown() {
  std::int32_t speed = 0;
  if (waitSlow(speed)) {
    std::printf("actualSpeed=%d\n", speed);
  } else {
    std::printf("actualSpeed=%dTimeOUT!!!!!\n", speed);
  }
}

// Halts with the caller's mode, waits for the slowdown, then releases. The 2 passed on release is
// not written, since halt writes the mode only when on. A failure of the first halt is only
// printed.
int SlideDrive::stopRunning(int /*t*/, int mode) {
  if (halt(true, mode) != 0) std::printf("set halt failed\n");
  printSlowdown();
  if (halt(false, 2) != 0) {
    std::printf("set halt failed\n");
    return -1;
  }
  return 0;
}

// The same sequence through quickStop. The release passes flag true, so its mode 2 is not written.
int SlideDrive::estopRunning(int /*t*/, int mode) {
  if (quickStop(false, mode) != 0) std::printf("set estop failed\n");
  printSlowdown();
  if (quickStop(true, 2) != 0) {
    std::printf("set halt failed\n");
    return -1;
  }
  return 0;
}

}  // namespace tramlet_detail
