/*
 * Applies the conveyor settings commands to kernel globals. A write's request record is taken
 * bytewise and checked for length, index range and finite floats before anything is stored, so a
 * refused write leaves the earlier settings in place. The setting handlers clear len on a write,
 * so they reply with no parameters, and a read of them echoes the request untouched. The two
 * synchronisation handlers share refSysFlag in the system parameters. OnStopSynCnv also puts a
 * stop record into the packed command queue when it is sent queued.
 */
#include "algs/src/control/command/conveyor_handlers.h"

#include <cstddef>
#include <cstring>

#include "algs/src/common/kernel/conveyor_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/packed_cmd.h"
#include "algs/src/common/kernel/packed_cmd_queue.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/conveyor_track.h"
#include "algs/src/control/command/command_params.h"

namespace {

// Handler result for a refused request; 0 means taken.
constexpr std::uint32_t kRefused = 1;
// dataSource value that marks a camera-fed conveyor; its vision rotation is dropped when the
// record is stored.
constexpr std::uint8_t kCameraSource = 1;
constexpr float kPi = 3.1415927f;
// The rotation of a frame: its fourth value, sent in degrees.
constexpr int kRotation = 3;

// The frames, matrix and work area of the record are one run of floats.
constexpr std::size_t kFloatRunAt = offsetof(Conveyor, conveyorFrame);
// Number of floats from the start of conveyorFrame up to encoderChannel, derived from the offsets
// so that the count follows the record's layout.
constexpr std::size_t kFloatRunCount = (offsetof(Conveyor, encoderChannel) - kFloatRunAt) / sizeof(float);
// Offsets of the float fields outside that run; each is checked on its own as a single value.
constexpr std::size_t kSingleFloatsAt[] = {offsetof(Conveyor, encoderResolution),
                                           offsetof(Conveyor, sensorRepeatDistance),
                                           offsetof(Conveyor, triggerDistance),
                                           offsetof(Conveyor, cameraRepeatDistance)};

// Checks the run first and then each single float; the first non-finite value logs and refuses the
// whole record.
bool conveyorFloatsFinite(const Conveyor& conveyor) {
  if (!FloatsFinite("OnSetConveyorParams", &conveyor, kFloatRunAt, kFloatRunCount)) return false;
  for (const std::size_t at : kSingleFloatsAt) {
    if (!FloatsFinite("OnSetConveyorParams", &conveyor, at, 1)) return false;
  }
  return true;
}

// E.g. 90 degrees gives 90 / 180 * 3.1415927 = 1.5707964 radians.
float degreesToRadians(float degrees) { return degrees / 180.0f * kPi; }

// Widens a float for the %f conversions of the log lines.
double d(float value) { return static_cast<double>(value); }

void logConveyor(const Conveyor& c) {
  CMD_LOG("test conveyor:%d %d %d \r\n", c.conveyorIndex, c.conveyorType, c.dataSource);
  CMD_LOG("cConv:%1.3f %1.3f %1.3f %1.3f %1.3f %1.3f\r\n", d(c.conveyorFrame[0]), d(c.conveyorFrame[1]),
          d(c.conveyorFrame[2]), d(c.conveyorFrame[3]), d(c.conveyorFrame[4]), d(c.conveyorFrame[5]));
  CMD_LOG("cVis:%1.3f %1.3f %1.3f %1.3f %1.3f %1.3f\r\n", d(c.visionFrame[0]), d(c.visionFrame[1]),
          d(c.visionFrame[2]), d(c.visionFrame[3]), d(c.visionFrame[4]), d(c.visionFrame[5]));
  CMD_LOG("visM:%1.3f %1.3f %1.3f %1.3f %1.3f %1.3f %1.3f %1.3f %1.3f\r\n", d(c.visionMatrix[0]),
          d(c.visionMatrix[1]), d(c.visionMatrix[2]), d(c.visionMatrix[3]), d(c.visionMatrix[4]),
          d(c.visionMatrix[5]), d(c.visionMatrix[6]), d(c.visionMatrix[7]), d(c.visionMatrix[8]));
  CMD_LOG("work:%1.3f %1.3f %1.3f\r\n", d(c.workArea[0]), d(c.workArea[1]), d(c.workArea[2]));
  CMD_LOG("encoder:%d %d %1.3f\r\n", c.encoderChannel, c.direction, d(c.encoderResolution));
  CMD_LOG("sensor:%d %d %1.3f\r\n", c.sensorInput, c.sensorTriggerType, d(c.sensorRepeatDistance));
  CMD_LOG("camera:%d %d %1.3f %1.3f %d %d %d\r\n", c.cameraTriggerOutput, c.cameraTriggerType, d(c.triggerDistance),
          d(c.cameraRepeatDistance), c.dataUnitType, c.imageHeight, c.imageWidth);
}

}  // namespace

std::uint32_t OnSetConveyorParams(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  if (rw == 0) return 0;
  Conveyor conveyor;
  const bool taken = TakeRecord(__func__, params, len, conveyor);
  len = 0;
  if (!taken) return kRefused;
  // The conveyor index also selects the encoder slot, so it must be below kEncoderChannels before
  // it indexes gConveyor and encoder.
  const std::uint32_t number = conveyor.conveyorIndex;
  if (number >= static_cast<std::uint32_t>(kEncoderChannels)) {
    CMD_LOG("Command %s executed...error: conveyor %u outside 0..%d  \r\n", __func__, static_cast<unsigned>(number),
            kEncoderChannels - 1);
    return kRefused;
  }
  if (!conveyorFloatsFinite(conveyor)) return kRefused;
  // Rotations are converted only after the finite check, so no non-finite value reaches the stored
  // record; all other frame values are stored as sent.
  conveyor.conveyorFrame[kRotation] = degreesToRadians(conveyor.conveyorFrame[kRotation]);
  conveyor.visionFrame[kRotation] = degreesToRadians(conveyor.visionFrame[kRotation]);
  // A camera reports the object's rotation itself.
  if (conveyor.dataSource == kCameraSource) conveyor.visionFrame[kRotation] = 0.0f;
  // The whole checked record replaces the slot at once; every refusal above returns before this
  // line, so the old record is kept.
  gConveyor[number] = conveyor;
  // From now on the pause command runs the conveyor stop.
  encoder[number].inUse = 1;
  track1.desync();
  logConveyor(conveyor);
  return 0;
}

std::uint32_t OnSynCnv(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                       bool isQueued) {
  CMD_LOG("Command OnSynCnv isQueued:%d\r\n", isQueued ? 1 : 0);
  // A read reports the current flag in one byte and changes nothing.
  if (rw == 0) {
    params[0] = sysParams->refSysFlag;
    len = 1;
    return 0;
  }
  sysParams->refSysFlag = 1;
  CMD_LOG("SynCnv %d\r\n", sysParams->refSysFlag);
  len = 0;
  // A queued write is applied here at once and then leaves a placeholder in the queue.
  if (isQueued) EnqueueParamPlaceholder();
  return 0;
}

std::uint32_t OnStopSynCnv(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                           bool isQueued) {
  CMD_LOG("Command OnStopSynCnv isQueued:%d\r\n", isQueued ? 1 : 0);
  if (rw == 0) {
    params[0] = sysParams->refSysFlag;
    len = 1;
    return 0;
  }
  sysParams->refSysFlag = 0;
  CMD_LOG("StopSynCnv %d\r\n", sysParams->refSysFlag);
  len = 0;
  // The flag is cleared before the queue is tried, so it stays 0 even when the enqueue fails and
  // kRefused is returned.
  if (!isQueued) return 0;
  CMD_LOG("isQueued\r\n");
  // Value-initialised, so every field other than the type is zero.
  PackedBaseCmd packed{};
  packed.type = kPackedStopSynCnv;
  return EnqueuePackedCmd(packed) ? 0 : kRefused;
}

// Read or write alike: the channel's current position.
std::uint32_t OnGetEncoder(tagSysParams*, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  // The channel comes from the first byte whatever len is, and the reply overwrites the request in
  // place.
  const std::uint32_t channel = params[0];
  float position = 0.0f;
  if (channel < static_cast<std::uint32_t>(kEncoderChannels)) {
    position = static_cast<float>(gCurrentEncoder[channel].position);
    CMD_LOG("encoder %1.3f\r\n", static_cast<double>(position));
  } else {
    CMD_LOG("Command %s executed...error: channel %u outside 0..%d  \r\n", __func__, static_cast<unsigned>(channel),
            kEncoderChannels - 1);
  }
  // An out-of-range channel still gets a 4-byte reply, carrying 0.0; the position is narrowed to
  // float.
  ReplyRecord(position, params, len);
  return 0;
}

std::uint32_t OnSetCnvPointOffset(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  if (rw == 0) return 0;
  stConvPointOffset offset;
  // The && keeps the finite check from running on a record that was not taken.
  const bool taken = TakeRecord(__func__, params, len, offset) && AllFloatsFinite(__func__, offset);
  len = 0;
  if (!taken) return kRefused;
  gConvPointOffset = offset;
  CMD_LOG("test ConvPointOffset:%1.3f %1.3f\r\n", d(offset.x), d(offset.y));
  return 0;
}

std::uint32_t OnSetCnvTimeCompensation(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                                       bool) {
  if (rw == 0) return 0;
  // Two bytes, stored as sent with no range check.
  std::uint16_t compensation = 0;
  const bool taken = TakeRecord(__func__, params, len, compensation);
  len = 0;
  if (!taken) return kRefused;
  gCnvTimeCompensation = compensation;
  CMD_LOG("CnvTimeCompensation:%d\r\n", gCnvTimeCompensation);
  return 0;
}
