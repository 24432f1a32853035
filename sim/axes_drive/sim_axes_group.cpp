/*
 * Simulates a four-joint drive group inside a shared record: once per cycle Step() counts how long
 * enable has been requested, switches operating modes on a rising execute edge, then moves each
 * drive to its state, position and latch, then advances homing and the two conveyor counters. Test
 * controls queue faults, held states, latch triggers and ramps in member arrays that the next
 * Step() applies. They also write record fields directly. Every record and control field goes
 * through relaxed atomic access, so test threads can call the controls while a cycle runs.
 */
#include "sim/axes_drive/sim_axes_group.h"

#include <atomic>
#include <cstring>

namespace zelor::sim {

namespace {

constexpr std::uint32_t kStateOff = 0;
constexpr std::uint32_t kStateFault = 1;
constexpr std::uint32_t kStateEnabled = 4;
constexpr std::uint32_t kOpPosition = 8;
constexpr std::uint32_t kOpTorque = 10;
// The group state reported while every joint is in torque mode; it shares its value with kOpTorque
// only by number.
constexpr std::uint32_t kGroupHandGuiding = 10;

// The record is shared with the kernel's cycle, the data server's threads
// and the test controls: every field goes through one relaxed atomic access,
// as the target's PLC words do.
template <class T>
T get(const T& field) {
  // atomic_ref needs a non-const object, so the const is cast away for the load alone.
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T, class V>
void put(T& field, V value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

}  // namespace

SimAxesGroup::SimAxesGroup(AxesGroupRef& record) : SimAxesGroup(record, Config{}) {}

// Each joint starts operational, in position mode, at its configured start angle, and the stop
// input starts released.
SimAxesGroup::SimAxesGroup(AxesGroupRef& record, const Config& config) : g_(record), config_(config) {
  // The record is shared memory already visible to other processes.
  for (int j = 0; j < kJoints; ++j) {
    AxesGroupJoint& joint = g_.m_Joints[j];
    put(joint.m_Operational, 1);
    put(joint.m_OpMode, kOpPosition);
    put(joint.m_ActPosition, config_.startJoints[j]);
  }
  put(g_.m_StopInput, kStopInputReleased);
}

void SimAxesGroup::Step() {
  // Counts consecutive cycles with the enable request set; a single cycle without it starts the
  // delay over.
  if (get(g_.m_EnableRequest) != 0) {
    ++enableCycles_;
  } else {
    enableCycles_ = 0;
  }
  // Mode switching runs before the drives, so a joint switched to torque this cycle already stops
  // following set positions.
  StepModeSwitch();
  for (int j = 0; j < kJoints; ++j) StepDrive(j);
  StepHoming();
  StepEncoders();
  // The parameter write request is acknowledged by clearing it every cycle, whatever its value.
  std::atomic_ref<std::uint32_t>(g_.m_ParamWriteRequest).exchange(0, std::memory_order_acquire);

  bool allTorque = true;
  // Any joint outside torque mode makes allTorque false, and the group state of every joint then
  // reads 0.
  for (const AxesGroupJoint& joint : g_.m_Joints) allTorque = allTorque && get(joint.m_OpMode) == kOpTorque;
  for (AxesGroupJoint& joint : g_.m_Joints) put(joint.m_GroupState, allTorque ? kGroupHandGuiding : 0);
}

void SimAxesGroup::StepDrive(int j) {
  AxesGroupJoint& joint = g_.m_Joints[j];
  // A reset flag of 1 clears the injected error before it is reported, so the joint leaves fault
  // in the same cycle.
  if (get(injectedError_[j]) != 0 && get(g_.m_DriveCmd.ResetFlag) == 1) put(injectedError_[j], 0);
  const std::uint32_t error = get(injectedError_[j]);
  put(joint.m_ErrorCode, error);

  std::uint32_t state = kStateOff;
  if (error != 0) {
    state = kStateFault;
  } else if (get(g_.m_EnableRequest) != 0 && enableCycles_ > config_.enableDelayCycles) {
    state = kStateEnabled;
  }
  // A held state overrides faults and enable alike until ReleaseState.
  if (get(held_[j])) state = get(heldState_[j]);
  put(joint.m_State, state);

  const double before = get(joint.m_ActPosition);
  // Any state above 2 counts as enabled, so a held state of 3 or 4 also follows set positions.
  const bool enabled = state > 2;
  // The set position the kernel wrote in its last cycle is reached at once.
  if (enabled && get(joint.m_OpMode) != kOpTorque) put(joint.m_ActPosition, get(joint.m_NewSetValues.m_Position));
  // Velocity is this cycle's jump over the period: moving from 0 to 0.4 with period 0.004 gives
  // 100.
  put(joint.m_ActVelocity, (get(joint.m_ActPosition) - before) / config_.period);

  if (get(joint.m_LatchEnable) == 1 && get(latchTrigger_)) {
    put(joint.m_LatchedPos, get(joint.m_ActPosition));
    put(joint.m_LatchDone, 1);
  }
  // The trigger is cleared only after the last joint, so one TriggerLatch latches every joint
  // whose latch is enabled in that cycle.
  if (j == kJoints - 1) put(latchTrigger_, false);
}

void SimAxesGroup::StepModeSwitch() {
  // Done flags last one cycle: they are cleared here and set again only by a switch.
  for (AxesGroupJoint& joint : g_.m_Joints) put(joint.m_ModeChangeDone, 0);
  const std::uint32_t execute = get(g_.m_ModeExecute);
  // Only a 0-to-1 change of the execute word acts; holding it at 1 switches nothing further.
  const bool rising = execute == 1 && lastModeExecute_ == 0;
  lastModeExecute_ = execute;
  if (!rising) return;
  std::uint32_t target = 0;
  const auto modeWord = get(g_.m_ModeWord);
  if (modeWord == 1) {
    target = kOpTorque;
  } else if (modeWord == 0) {
    target = kOpPosition;
  } else {
    return;
  }
  for (AxesGroupJoint& joint : g_.m_Joints) {
    // Joints already in the target mode keep their done flag at 0 and their recorded mode-change
    // position.
    if (get(joint.m_OpMode) == target) continue;
    put(joint.m_OpMode, target);
    put(joint.m_ModeChangeDone, 1);
    put(joint.m_PosAtModeChange, get(joint.m_ActPosition));
  }
}

void SimAxesGroup::StepHoming() {
  const std::uint32_t mask = get(g_.m_DriveCmd.HomeFlag);
  if (mask == 0) {
    homingCycles_ = 0;
    // Dropping the home mask clears every done flag, so the next mask starts a full homing count
    // again.
    for (AxesGroupJoint& joint : g_.m_Joints) put(joint.m_HomingDone, 0);
    return;
  }
  ++homingCycles_;
  // With homingCycles 25 the masked joints report done on the 25th consecutive cycle with a
  // nonzero mask; kNever keeps them from ever finishing.
  if (config_.homingCycles == kNever || homingCycles_ < config_.homingCycles) return;
  for (int j = 0; j < kJoints; ++j) {
    if ((mask & (1u << j)) == 0) continue;
    AxesGroupJoint& joint = g_.m_Joints[j];
    // Each joint jumps to its home position once; later cycles leave its position alone.
    if (get(joint.m_HomingDone) == 1) continue;
    put(joint.m_HomingDone, 1);
    put(joint.m_ActPosition, get(joint.m_HomePosition));
  }
}

void SimAxesGroup::StepEncoders() {
  for (int c = 0; c < 2; ++c) {
    // A reset zeroes the count and skips that cycle's ramp, then acknowledges itself by clearing
    // the reset word.
    if (get(g_.m_EncoderReset[c]) != 0) {
      put(g_.m_EncoderCount[c], 0);
      put(g_.m_EncoderReset[c], 0);
      continue;
    }
    put(g_.m_EncoderCount[c], get(g_.m_EncoderCount[c]) + get(ramp_[c]));
  }
}

void SimAxesGroup::HoldState(int joint, std::uint32_t state) {
  put(heldState_[joint], state);
  put(held_[joint], true);
}
void SimAxesGroup::ReleaseState(int joint) { put(held_[joint], false); }
void SimAxesGroup::InjectFault(int joint, std::uint32_t errorCode) { put(injectedError_[joint], errorCode); }
void SimAxesGroup::SetOperational(int joint, bool operational) {
  put(g_.m_Joints[joint].m_Operational, operational ? 1 : 0);
}
void SimAxesGroup::SetTorque(int joint, double torque) { put(g_.m_Joints[joint].m_ActTorque, torque); }
// While enabled in position mode the next Step() overwrites this with the kernel's set position.
void SimAxesGroup::MoveTo(int joint, double position) { put(g_.m_Joints[joint].m_ActPosition, position); }
void SimAxesGroup::TriggerLatch() { put(latchTrigger_, true); }
void SimAxesGroup::SetStopInput(bool asserted) {
  put(g_.m_StopInput, asserted ? kStopInputAsserted : kStopInputReleased);
}
void SimAxesGroup::SetGroupError(std::uint32_t error) { put(g_.m_GroupErrorId, error); }
void SimAxesGroup::SetConveyorRamp(int channel, std::int32_t countsPerCycle) { put(ramp_[channel], countsPerCycle); }
void SimAxesGroup::SetConveyorCount(int channel, std::int32_t count) { put(g_.m_EncoderCount[channel], count); }
void SimAxesGroup::SetAxisStatus(int joint, std::uint32_t status) { put(g_.m_Joints[joint].m_AxisStatus, status); }
void SimAxesGroup::SetVersions(std::uint32_t servoA, std::uint32_t servoB, std::uint32_t ioBoard) {
  put(g_.m_ServoVersion[0], servoA);
  put(g_.m_ServoVersion[1], servoB);
  put(g_.m_IoBoardVersion, ioBoard);
}
void SimAxesGroup::SetJointPair(double value) {
  // The double's bytes as the two words the data server reads one by one.
  std::uint32_t words[2];
  // The two words carry the double's bytes in host order, low-addressed word first.
  std::memcpy(words, &value, sizeof words);
  put(g_.m_JointPair[0], words[0]);
  put(g_.m_JointPair[1], words[1]);
}
void SimAxesGroup::SetRatedTorque(int joint, double torque) { put(g_.m_Joints[joint].m_RatedTorque, torque); }
void SimAxesGroup::SetModes(std::uint32_t autoMode, std::uint32_t enableState) {
  put(g_.m_AutoMode, autoMode);
  put(g_.m_EnableState, enableState);
}

}  // namespace zelor::sim
