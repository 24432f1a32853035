/*
 * Simulates a servo drive as a Modbus RTU slave that answers on a pseudo-terminal's master side,
 * with a motion model stepped in 1 ms increments. The constructor opens the pty, builds the
 * libmodbus register map and context, and starts serve() on its own thread. serve() waits up to 1
 * ms for a frame and answers it under mutex_. It then records the writes, reacts to control-word
 * edges, advances the motion model by the milliseconds elapsed and republishes the input
 * registers. The public accessors take the same mutex_, and reset() hands its clear to the serving
 * thread through an eventfd and a ticket count.
 */
#include "sim/slide_drive/slide_drive_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace zelor::sim {

namespace {

// Holding-table addresses the master writes. Each 32-bit value spans two registers with the low
// half at the address, as holding32Locked reads it.
constexpr int kControlWord = 65;
constexpr int kMode = 68;
constexpr int kTarget = 74;
constexpr int kProfileSpeed = 89;
constexpr int kProfileAcc = 93;
constexpr int kStopDecel = 95;
constexpr int kJogVelocity = 116;
// Input-table addresses the drive publishes. Position and speed take two registers each, 4–5 and
// 6–7.
constexpr int kAlarmCode = 1;
constexpr int kStatusWord = 2;
constexpr int kPosition = 4;
constexpr int kSpeed = 6;

// In step(), motion stops while kBitQuickStopOff is clear or kBitHalt is set.
constexpr std::uint16_t kBitQuickStopOff = 1u << 2;
constexpr std::uint16_t kBitNewSetPoint = 1u << 4;
constexpr std::uint16_t kBitFaultReset = 1u << 7;
constexpr std::uint16_t kBitHalt = 1u << 8;

// Stops (halt, quick stop, mode changes) decelerate at least this hard, so an
// axis at full speed stands within a few hundred milliseconds.
constexpr double kMinStopDecel = 5e7;

// NaN gives 0, and other values round and then clamp, so 3e9 becomes INT_MAX instead of wrapping.
std::int32_t toInt32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

// Moves v toward goal by at most delta.
void approach(double& v, double goal, double delta) {
  // Never overshoots: v=10, goal 0, delta 4 gives 6, then 2, then max(-2, 0) = 0.
  if (v < goal) {
    v = std::min(v + delta, goal);
  } else {
    v = std::max(v - delta, goal);
  }
}

// Bits 0, 1 and 3 must all be set: 0x0B and 0x0F enable, while 0x07 (0x07 & 0x0B = 0x03) does not.
bool enabledBy(std::uint16_t cw) { return (cw & 0x0B) == 0x0B; }

}  // namespace

// On any failure ctx_ stays null, so ok() is false and no thread is started.
SlideDriveSim::SlideDriveSim() {
  char name[128] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  termios tio{};
  if (tcgetattr(slave_, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
  }
  // "/dev/pts/3" becomes "pts/3"; any other name is kept whole.
  slaveName_ = std::strncmp(name, "/dev/", 5) == 0 ? name + 5 : name;
  map_ = modbus_mapping_new(0, 0, kRegisters, kRegisters);
  // modbus_connect is never called; the context talks through the pty master set by
  // modbus_set_socket below.
  ctx_ = modbus_new_rtu("/dev/null", 921600, 'N', 8, 1);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (map_ == nullptr || ctx_ == nullptr || wake_ < 0) {
    if (ctx_ != nullptr) modbus_free(ctx_);
    ctx_ = nullptr;
    return;
  }
  modbus_set_slave(ctx_, 1);
  modbus_set_socket(ctx_, master_);
  // A short wait for a request, so that the motion model keeps stepping.
  modbus_set_indication_timeout(ctx_, 0, 1000);
  publishInputs();
  // Started only after every field is set, since serve() uses them at once.
  thread_ = std::thread([this] { serve(); });
}

// closeMaster() joins the thread first, so serve() never touches ctx_ or map_ after they are
// freed.
SlideDriveSim::~SlideDriveSim() {
  closeMaster();
  if (ctx_ != nullptr) modbus_free(ctx_);
  if (map_ != nullptr) modbus_mapping_free(map_);
  if (wake_ >= 0) close(wake_);
}

// The eventfd write ends the current 1 ms poll early, so the loop sees stop_ and exits. The join
// comes before the descriptors close, so serve() never reads a closed one. A second call finds
// nothing to join and no descriptors to close.
void SlideDriveSim::closeMaster() {
  stop_ = true;
  if (wake_ >= 0) eventfd_write(wake_, 1);
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
}

// Reading the eventfd drains it, so later polls do not return at once on an old wake-up.
bool SlideDriveSim::awaitRequest() {
  pollfd fds[2] = {{wake_, POLLIN, 0}, {master_, POLLIN, 0}};
  if (poll(fds, 2, 1) <= 0) return false;
  if ((fds[0].revents & POLLIN) != 0) {
    eventfd_t drained = 0;
    eventfd_read(wake_, &drained);
  }
  if ((fds[1].revents & POLLIN) != 0) return true;
  // No master on the slave side: the line only reports a hang-up, so the
  // rest of the millisecond waits on the wake-up alone.
  if ((fds[1].revents & (POLLHUP | POLLERR)) != 0 && (fds[0].revents & POLLIN) == 0) poll(fds, 1, 1);
  return false;
}

void SlideDriveSim::serve() {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_) {
    // Only whole waits are cut short by reset(): a frame begun is read to its
    // end (or its byte timeout) before the line is cleared.
    const int rc = awaitRequest() ? modbus_receive(ctx_, request) : 0;
    // modbus_receive runs outside the lock; everything after it runs under mutex_, so accessors
    // never see a half-handled request.
    std::lock_guard lock(mutex_);
    // A frame received in the same pass is dropped unanswered. last is reset so the cleared model
    // does not replay the time spent waiting.
    if (resetsDone_ < resetsAsked_) {
      clearLocked();
      last = Clock::now();
      resetsDone_ = resetsAsked_;
      resetDone_.notify_all();
      continue;
    }
    // While muted the frame has already left the line but gets no reply, no record and no
    // control-word handling.
    if (rc > 0 && !muted_) {
      record(request, rc);
      modbus_reply(ctx_, request, rc, map_);
      // Only a change is handled, so writing the same control word twice produces no edge.
      const std::uint16_t cw = map_->tab_registers[kControlWord];
      if (cw != lastControlWord_) {
        onControlWord(lastControlWord_, cw);
        lastControlWord_ = cw;
      }
      publishInputs();
    }
    const auto now = Clock::now();
    // last moves on by whole milliseconds only, so fractions carry over to the next pass. At most
    // 100 steps run per pass: after a 250 ms stall, 100 ms of motion is simulated and the rest
    // dropped.
    int steps = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    if (steps > 0) {
      last += std::chrono::milliseconds(steps);
      for (steps = std::min(steps, 100); steps > 0; --steps) step(0.001);
      publishInputs();
    }
  }
}

// Without a serving thread the clear runs inline. Otherwise the caller waits until the thread has
// handled this ticket; because the thread sets resetsDone_ to resetsAsked_, concurrent resets fold
// into one clear.
void SlideDriveSim::reset() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    clearLocked();
    return;
  }
  const long ticket = ++resetsAsked_;
  eventfd_write(wake_, 1);
  resetDone_.wait(lock, [&] { return resetsDone_ >= ticket; });
}

void SlideDriveSim::clearLocked() {
  muted_ = false;
  statusReads_ = 0;
  // Swapping with an empty vector also releases the log's capacity.
  std::vector<std::pair<int, std::uint16_t>>().swap(writes_);
  std::fill_n(map_->tab_registers, kRegisters, std::uint16_t{0});
  std::fill_n(map_->tab_input_registers, kRegisters, std::uint16_t{0});
  lastControlWord_ = 0;
  position_ = 0;
  velocity_ = 0;
  motion_ = Motion::kNone;
  target_ = 0;
  profileSpeed_ = 0;
  profileAcc_ = 0;
  acknowledged_ = false;
  reached_ = true;
  bit14_ = false;
  publishInputs();
  // Discards bytes pending in both directions on both ends of the pair.
  if (master_ >= 0) tcflush(master_, TCIOFLUSH);
  if (slave_ >= 0) tcflush(slave_, TCIOFLUSH);
}

// Returns 0 when the master is closed or FIONREAD fails.
int SlideDriveSim::unreadBytes() const {
  int n = 0;
  if (master_ < 0 || ioctl(master_, FIONREAD, &n) != 0) return 0;
  return n;
}

// For a multi-register write, byte 6 is the byte count and the values start at byte 7. Writing two
// registers at 74 records (74, v0) and (75, v1). The loop bound keeps both bytes of each value
// inside length.
void SlideDriveSim::record(const std::uint8_t* request, int length) {
  // RTU: slave, function, address (2), ...
  if (length < 6) return;
  const int function = request[1];
  const int address = (request[2] << 8) | request[3];
  if (function == MODBUS_FC_WRITE_SINGLE_REGISTER) {
    writes_.emplace_back(address, static_cast<std::uint16_t>((request[4] << 8) | request[5]));
  } else if (function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS && length >= 7) {
    const int count = (request[4] << 8) | request[5];
    for (int i = 0; i < count && 7 + 2 * i + 1 < length; ++i) {
      writes_.emplace_back(address + i,
                           static_cast<std::uint16_t>((request[7 + 2 * i] << 8) | request[8 + 2 * i]));
    }
  } else if (function == MODBUS_FC_READ_INPUT_REGISTERS && address == 1 && ((request[4] << 8) | request[5]) == 5) {
    ++statusReads_;
  }
}

// Only bits that went from 0 to 1 act: previous 0x0F and current 0x1F give a rising 0x10. With the
// drive enabled, mode 1 latches the move from the holding registers and mode 6 zeroes the position
// at rest; both raise acknowledged_. Any other mode ignores the edge.
void SlideDriveSim::onControlWord(std::uint16_t previous, std::uint16_t current) {
  const auto rising = static_cast<std::uint16_t>(current & ~previous);
  if ((rising & kBitNewSetPoint) != 0 && enabledBy(current)) {
    const std::uint16_t mode = map_->tab_registers[kMode];
    if (mode == 1) {
      target_ = holding32Locked(kTarget);
      profileSpeed_ = holding32Locked(kProfileSpeed);
      profileAcc_ = holding32Locked(kProfileAcc);
      motion_ = Motion::kPosition;
      reached_ = false;
      acknowledged_ = true;
    } else if (mode == 6) {
      position_ = 0;
      velocity_ = 0;
      motion_ = Motion::kNone;
      reached_ = true;
      acknowledged_ = true;
    }
  }
  // The acknowledgement follows the set-point bit down, which completes the handshake.
  if ((current & kBitNewSetPoint) == 0) acknowledged_ = false;
  if ((rising & kBitFaultReset) != 0) {
    map_->tab_input_registers[kAlarmCode] = 0;
    bit14_ = false;
  }
}

// The branch order sets priority. Disabled stops at once. Quick stop off or halt decelerates at
// stopDecel. Mode 3 runs the jog velocity. A latched position move runs next. Otherwise the axis
// coasts down.
void SlideDriveSim::step(double dt) {
  const std::uint16_t cw = map_->tab_registers[kControlWord];
  // A stop-deceleration register of 0 gives 5e7 pulses/s², so 1e7 pulses/s stops in 0.2 s.
  const double stopDecel = std::max<double>(holding32Locked(kStopDecel), kMinStopDecel);
  if (!enabledBy(cw)) {
    velocity_ = 0;
    motion_ = Motion::kNone;
    reached_ = true;
    return;
  }
  if ((cw & kBitQuickStopOff) == 0 || (cw & kBitHalt) != 0) {
    motion_ = Motion::kNone;
    approach(velocity_, 0, stopDecel * dt);
    if (velocity_ == 0) reached_ = true;
  } else if (map_->tab_registers[kMode] == 3) {
    motion_ = Motion::kNone;
    const double acc = holding32Locked(kProfileAcc);
    const double goal = holding32Locked(kJogVelocity);
    if (acc > 0) {
      // An acceleration of 0 or less jumps straight to the jog velocity.
      approach(velocity_, goal, acc * dt);
    } else {
      velocity_ = goal;
    }
  } else if (motion_ == Motion::kPosition) {
    const double dist = target_ - position_;
    const double dir = dist >= 0 ? 1.0 : -1.0;
    // A zero speed or acceleration, or a remaining distance under half a pulse, snaps to the
    // target.
    if (profileSpeed_ <= 0 || profileAcc_ <= 0 || std::fabs(dist) < 0.5) {
      position_ = target_;
      velocity_ = 0;
      motion_ = Motion::kNone;
      reached_ = true;
      return;
    }
    const double a = profileAcc_;
    double v = velocity_ * dir;
    // The braking distance is v²/2a: v=1000 and a=10000 give 50 pulses. Inside it the speed drops
    // but stays at least a·dt (10 pulses/s here), so the axis still arrives.
    const double braking = v > 0 ? v * v / (2 * a) : 0;
    if (std::fabs(dist) <= braking) {
      v = std::max(v - a * dt, a * dt);
    } else {
      v = std::min(v + a * dt, profileSpeed_);
    }
    // If this step would reach or pass the target, the axis lands exactly on it instead of
    // overshooting.
    if (v * dt >= std::fabs(dist)) {
      position_ = target_;
      velocity_ = 0;
      motion_ = Motion::kNone;
      reached_ = true;
      return;
    }
    velocity_ = v * dir;
  } else {
    approach(velocity_, 0, stopDecel * dt);
  }
  position_ += velocity_ * dt;
}

// Status bits follow the control word. Bit 0 needs cw bits 1–2, bit 1 needs bits 0–2, and bit 2
// needs enabledBy. So 0x06 gives 0x0001 and 0x0F gives 0x0007. Bits 10, 12 and 14 mirror the model
// flags.
void SlideDriveSim::publishInputs() {
  const std::uint16_t cw = map_->tab_registers[kControlWord];
  std::uint16_t sw = 0;
  if ((cw & 0x06) == 0x06) sw |= 1u << 0;
  if ((cw & 0x07) == 0x07) sw |= 1u << 1;
  if (enabledBy(cw)) sw |= 1u << 2;
  if (reached_) sw |= 1u << 10;
  if (acknowledged_) sw |= 1u << 12;
  if (bit14_) sw |= 1u << 14;
  map_->tab_input_registers[kStatusWord] = sw;
  setInput32Locked(kPosition, toInt32(position_));
  setInput32Locked(kSpeed, toInt32(velocity_));
}

// The caller holds mutex_. Registers 74=0xFFFF and 75=0xFFFF read as -1.
std::int32_t SlideDriveSim::holding32Locked(int address) const {
  const auto* r = map_->tab_registers;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r[address]) |
                                   (static_cast<std::uint32_t>(r[address + 1]) << 16));
}

void SlideDriveSim::setInput32Locked(int address, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  map_->tab_input_registers[address] = static_cast<std::uint16_t>(u & 0xFFFFu);
  map_->tab_input_registers[address + 1] = static_cast<std::uint16_t>(u >> 16);
}

// Each single-register accessor takes mutex_, so it never interleaves with an answered request or
// a motion step.
std::uint16_t SlideDriveSim::holding(int address) {
  std::lock_guard lock(mutex_);
  return map_->tab_registers[address];
}

void SlideDriveSim::setHolding(int address, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  map_->tab_registers[address] = value;
}

std::uint16_t SlideDriveSim::input(int address) {
  std::lock_guard lock(mutex_);
  return map_->tab_input_registers[address];
}

void SlideDriveSim::setInput(int address, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  map_->tab_input_registers[address] = value;
}

std::int32_t SlideDriveSim::holding32(int address) {
  std::lock_guard lock(mutex_);
  return holding32Locked(address);
}

std::int32_t SlideDriveSim::input32(int address) {
  std::lock_guard lock(mutex_);
  const auto* r = map_->tab_input_registers;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r[address]) |
                                   (static_cast<std::uint32_t>(r[address + 1]) << 16));
}

std::vector<std::uint16_t> SlideDriveSim::writesTo(int address) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint16_t> values;
  for (const auto& [reg, value] : writes_) {
    if (reg == address) values.push_back(value);
  }
  return values;
}

// Cancels any move but leaves reached_ as it was.
void SlideDriveSim::forcePosition(std::int32_t pulses) {
  std::lock_guard lock(mutex_);
  position_ = pulses;
  velocity_ = 0;
  motion_ = Motion::kNone;
  publishInputs();
}

// A rising fault-reset bit in the control word clears this again.
void SlideDriveSim::setAlarmCode(std::uint16_t code) { setInput(kAlarmCode, code); }

// Published at once, not at the next step.
void SlideDriveSim::setStatusBit14(bool on) {
  std::lock_guard lock(mutex_);
  bit14_ = on;
  publishInputs();
}

}  // namespace zelor::sim
