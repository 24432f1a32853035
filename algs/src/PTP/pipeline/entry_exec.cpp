// Waits, input triggers, outputs and frame changes, executed in queue order.
#include "algs/src/PTP/pipeline/entry_exec.h"

#include <algorithm>

#include "algs/src/PTP/pipeline/ring_entries.h"
#include "algs/src/common/kernel/collision_detection.h"
#include "algs/src/common/kernel/core_interface.h"
#include "algs/src/common/kernel/cycle_timing.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kinematics/kinematics_state.h"

namespace {

// Stage 8 taking longer than 1500 µs is only logged.
constexpr std::int32_t kStageBudgetUs = 1500;

// The wait and trigger in progress.
std::uint32_t gWaitStart = 0;
// Latched when a wait starts, and compared in later calls.
std::uint32_t gWaitTimeoutMs = 0;
// The trigger's input address and the value it waits for, latched at its start. gTrigRead holds
// the last value read.
std::uint8_t gTrigIndex = 0;
std::uint16_t gTrigValue = 0;
std::uint16_t gTrigRead = 0;

// The move is run by the profile stage. Here it only stamps the stage time, and it always ends the
// cycle.
EntryStep Motion() {
  StampStage(8);
  if (elapsed[8] > kStageBudgetUs) KernelLog("elapsed[8] timeout %ld\r\n", static_cast<long>(elapsed[8]));
  return EntryStep::kLeave;
}

// The start call only latches the timeout and the start tick, so a wait finishes at the earliest
// on the next call. The elapsed time in ms is ticks × period (s) × 1000. Example: a 0.001 s period
// and 250 ticks give 250 ms, which finishes a 250 ms wait.
EntryStep Wait(const PreDealData& entry, bool isNew) {
  gRobotPrfMode = kPrfWait;
  if (isNew) {
    gWaitTimeoutMs = entry.packedCmd.body.wait.timeout;
    gWaitStart = gSystick;
    KernelLog("WAITCmd newCmd %d\r\n", static_cast<int>(gSystick));
    return EntryStep::kLeave;
  }
  // A zero timeout finishes on the second call.
  if (static_cast<std::uint32_t>(gSystick - gWaitStart) * gPeriodTime * 1000.0 >= gWaitTimeoutMs) {
    gCmdFinishFlag = 1;
    KernelLog("WAITCmd done %d\r\n", static_cast<int>(gSystick));
  }
  KernelLog("WAITCmd wait %d\r\n", static_cast<int>(gSystick));
  return EntryStep::kLeave;
}

// Zero-based input address; the mode and condition bytes are not used.
EntryStep Trig(const PreDealData& entry, bool isNew) {
  // The address and threshold are latched once. The input is then read on every call, including
  // the first, and only exact equality finishes the trigger; there is no timeout.
  gRobotPrfMode = kPrfTrig;
  if (isNew) {
    gTrigIndex = entry.packedCmd.body.trig.address;
    gTrigValue = entry.packedCmd.body.trig.threshold;
  }
  gTrigRead = gPhyDIs[gTrigIndex];
  if (gTrigValue == gTrigRead) gCmdFinishFlag = 1;
  return EntryStep::kLeave;
}

// Zero-based output index, checked against the image.
EntryStep Output(const PreDealData& entry) {
  // An index outside the image is logged and not written, but the entry still finishes so the
  // queue moves on.
  const std::uint32_t index = entry.packedCmd.body.ioDO.index;
  const std::uint8_t level = entry.packedCmd.body.ioDO.level;
  if (index < static_cast<std::uint32_t>(kDigitalImageSize)) {
    storeDigitalOutput(static_cast<int>(index), level);
  } else {
    KernelLog("PreDealDataRunning PackedIODOCmdType: index %u outside 0..%d, not written \r\n",
              static_cast<unsigned>(index), kDigitalImageSize - 1);
  }
  gCmdFinishFlag = 1;
  return EntryStep::kLeave;
}

// Output numbers are one-based; the entries marked valid are applied.
void GroupOutputs(const PreDealData& entry) {
  // The group is copied and its count clipped to kGroupDOEntries. Addresses must lie in
  // 1..kDigitalImageSize, so address 0 is rejected and address n writes image slot n − 1.
  const Group_IO_DO group = entry.packedCmd.body.mulIODO;
  const std::uint32_t requested = group.count;
  const std::uint32_t count = std::min<std::uint32_t>(requested, kGroupDOEntries);
  if (requested > count) {
    KernelLog("PreDealDataRunning PackedGroupIODOCmdType: count %u above %d, %d read \r\n",
              static_cast<unsigned>(requested), kGroupDOEntries, kGroupDOEntries);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const tagGroupDO item = group.DO[i];
    // Entries not marked valid are passed over without a log.
    if (item.isQueued == 0) continue;
    if (item.address == 0 || item.address > static_cast<std::uint32_t>(kDigitalImageSize)) {
      KernelLog("PreDealDataRunning PackedGroupIODOCmdType: output %u outside 1..%d, skipped \r\n",
                static_cast<unsigned>(item.address), kDigitalImageSize);
      continue;
    }
    storeDigitalOutput(static_cast<int>(item.address - 1), item.level);
    // The log reads the image after the write, so it shows the stored level.
    KernelLog("PreDealDataRunning PackedGroupIODOCmdType: gPhyDOs[%d]:%d  level:%d \r\n",
              static_cast<int>(item.address - 1), gPhyDOs[item.address - 1], item.level);
  }
}

void LocalFrame(const PreDealData& entry) {
  // The whole local frame, including its index, is replaced in one assignment.
  gLocalParams = entry.packedCmd.body.localParams;
  KernelLog("PreDealDataRunning: PackedLocalParamsCmdType- gPlaybackLocalParams x:%1.3f, y:%1.3f, z:%1.3f, r:%1.3f \r\n",
            static_cast<double>(gLocalParams.x), static_cast<double>(gLocalParams.y),
            static_cast<double>(gLocalParams.z), static_cast<double>(gLocalParams.r));
  KernelLog("PreDealDataRunning: PackedLocalParamsCmdType- gLocalIndex:%d \r\n", static_cast<int>(gLocalParams.index));
}

void ToolFrame(const PreDealData& entry) {
  // The whole tool frame, including its index, is replaced in one assignment.
  gToolParams = entry.packedCmd.body.toolParams;
  KernelLog("PreDealDataRunning: PackedToolParamsCmdType- gPlaybackToolParams x:%1.3f, y:%1.3f, z:%1.3f, r:%1.3f \r\n",
            static_cast<double>(gToolParams.x), static_cast<double>(gToolParams.y),
            static_cast<double>(gToolParams.z), static_cast<double>(gToolParams.r));
  KernelLog("PreDealDataRunning: PackedToolParamsCmdType- gToolIndex:%d \r\n", static_cast<int>(gToolParams.index));
}

}  // namespace

// Moves, waits, triggers and single outputs return kLeave and end the cycle. Waits and triggers
// finish only through gCmdFinishFlag. Group outputs, frame changes, collision levels and any other
// type return kInstant, so the runner marks them finished and takes the next entry in the same
// cycle.
EntryStep ExecuteEntry(PreDealData& entry, bool isNew) {
  switch (entry.type) {
    // The literal type 1 is run as a move, like the named motion types.
    case 1:
    case kPackedPTP:
    case kPackedNoPlan:
    case kPackedARC:
    case kPackedCircle:
    case kPackedStopSynCnv:
    case kPackedExcit:
    case kPackedExcitZ:
      return Motion();
    case kPackedWait:
      return Wait(entry, isNew);
    case kPackedTrig:
      return Trig(entry, isNew);
    case kPackedIODO:
      return Output(entry);
    case kPackedMulIODO:
      GroupOutputs(entry);
      return EntryStep::kInstant;
    case kPackedLocalParams:
      LocalFrame(entry);
      return EntryStep::kInstant;
    case kPackedToolParams:
      ToolFrame(entry);
      return EntryStep::kInstant;
    case kPackedCollisionLevel:
      // The log reads the detection state back after the level is applied.
      ApplyCollisionLevel(entry.packedCmd.body.collisionLevel);
      KernelLog("PreDealDataRunning: collision level %d, gIsCollisionDect:%d\r\n",
                static_cast<int>(entry.packedCmd.body.collisionLevel), static_cast<int>(CollisionDetectOn()));
      return EntryStep::kInstant;
    default:
      // Parameter placeholders, analog and extended outputs change nothing here.
      return EntryStep::kInstant;
  }
}

// A wait or trigger in progress at the reset loses its latched values; the next one latches its
// own when it starts.
void ResetEntryExec() {
  gWaitStart = 0;
  gWaitTimeoutMs = 0;
  gTrigIndex = 0;
  gTrigValue = 0;
  gTrigRead = 0;
}
