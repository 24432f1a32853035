// The status worker: the drive's state published every 30 ms.
#include <chrono>
#include <thread>

#include "tools/tramlet/limit_state.h"
#include "tools/tramlet/tramlet.h"

using namespace std::chrono_literals;
using namespace tramlet_detail;

namespace {

constexpr std::uint16_t kStatusTargetReached = 1u << 10;
constexpr std::uint16_t kStatusDriveState = 1u << 14;
constexpr std::uint16_t kControlEnable = 1u << 3;

}  // namespace

// Each cycle sleeps 30 ms and then waits up to 30 ms more for the link lock. If the lock is not
// taken, the cycle is skipped and nothing is published. The record is copied while the lock is
// held and published after it is released, so publish never runs under the lock.
void tramlet::taskStatus() {
  while (running_ != 0) {
    std::this_thread::sleep_for(30ms);
    if (!linkLock_.try_lock_until(std::chrono::steady_clock::now() + 30ms)) continue;
    statusPass();
    const ExterAxisRTU::ExterAxisStatus record = statusRecord_;
    linkLock_.unlock();
    publish(record);
  }
}

void tramlet::statusPass() {
  std::uint16_t status = 0;
  // reachedIndex is set only while the target-reached bit is set. Otherwise it keeps its last
  // value.
  if (drive_->readInputs(in::kStatusWord, 1, &status) == 1 && (status & kStatusTargetReached) != 0) {
    statusRecord_.reachedIndex = handledIndex_ + 1;
  }
  std::uint16_t regs[5] = {};
  // If the five-register read fails, the comm-failure flag is set and the other fields keep their
  // values from the previous pass.
  if (drive_->readInputs(in::kAlarmCode, 5, regs) != 5) {
    statusRecord_.alarmFlags |= kFlagCommFailure;
    return;
  }
  statusRecord_.alarmCode = regs[0];
  statusRecord_.statusWord = regs[1];
  statusRecord_.inputReg3 = regs[2];
  // The low word comes first. Example: regs[3]=0x0010 and regs[4]=0x0001 give 0x00010010 = 65552
  // pulses. With polarity set, 0u - raw negates this in two's complement to -65552. With
  // pulsesPerUnit 1000 the position becomes -65.552.
  auto raw = static_cast<std::uint32_t>(regs[3]) | (static_cast<std::uint32_t>(regs[4]) << 16);
  if (params_.polarity != 0) raw = 0u - raw;
  const auto pos = static_cast<std::int32_t>(raw);
  statusRecord_.position = static_cast<float>(pos) / static_cast<float>(params_.pulsesPerUnit);

  const bool enabled = (drive_->controlWord() & kControlEnable) != 0;
  // The limit rules take the raw pulse count, before it is scaled to units, and are compared with
  // the pulse limits from params_.
  applyLimitRules(pos, params_.limitPos, params_.limitNeg, enabled, limitState_, statusRecord_.alarmFlags);
  if ((regs[1] & kStatusDriveState) != 0) statusRecord_.alarmFlags |= kFlagDriveState;

  // A jog running further into the limit it reached is stopped.
  if (limitState_ != 0 && jogStopped_ == 0 && static_cast<std::int64_t>(jogVelocity_) * limitState_ > 0) {
    // A positive product means jogVelocity_ has the same sign as limitState_. The product is
    // widened to 64 bits so it cannot overflow. Setting jogStopped_ afterwards keeps later passes
    // from repeating the stop, and the 10 ms pause separates the zero-velocity write from the
    // switch back to profile-position mode.
    jogVelocity_ = 0;
    drive_->writeRegister32(reg::kJogVelocity, 0);
    std::this_thread::sleep_for(10ms);
    drive_->writeRegister(reg::kOperationMode, kModeProfilePosition);
    jogStopped_ = 1;
  }
}
