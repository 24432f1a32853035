/*
 * Reads and writes the position-latch state held in kernel globals: the latch type, the latch
 * enable, the last latched pose and the pose template. The latch type and enable are one byte
 * each. A read of either returns 0, not the stored byte. The latched pose is only read. The
 * template is only written whole.
 */
#include "algs/src/control/command/latch_handlers.h"

#include <cstring>

#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/kernel_state.h"
#include "algs/src/control/command/command_params.h"

// A read replies the full 20-byte pose record.
static_assert(sizeof(tagLatchPose) == 20, "the latch pose is replied whole");
// The template is copied byte for byte into gPoseTemplate, which is why the two sizes must match.
static_assert(sizeof(st_PoseTemplate_t) == sizeof gPoseTemplate);

namespace {

constexpr std::uint32_t kRefused = 1;

// Widens a float for the logging varargs.
double d(float value) { return static_cast<double>(value); }

// A read replies one byte 0; a write stores the request's byte and repeats
// the request.
std::uint32_t latchByte(const char* handler, const char* line, std::uint8_t& stored, std::uint8_t rw,
                        std::uint8_t* params, std::uint32_t& len) {
  if (rw == 0) {
    params[0] = 0;
    len = 1;
    return 0;
  }
  std::uint8_t value = 0;
  // On a write, `len` is not reset here, so the reply repeats the request. A cut-short request
  // leaves the stored byte as it was.
  if (!TakeRecord(handler, params, len, value)) return kRefused;
  stored = value;
  CMD_LOG(line, value);
  return 0;
}

}  // namespace

std::uint32_t OnSetLatch(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  return latchByte(__func__, "Command OnSetLatch num:%d\r\n", gLatchType, rw, params, len);
}

std::uint32_t OnLatchEnable(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  return latchByte(__func__, "Command OnLatchEnable num:%d\r\n", gLatchEnable, rw, params, len);
}

std::uint32_t OnGetLatchPos(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  // The pose is copied once so that the log line and the reply show the same values.
  const tagLatchPose pose = gstLatchPose;
  CMD_LOG("Command OnGetLatchPos is:%d x:%1.3f y:%1.3f z:%1.3f r:%1.3f\r\n", static_cast<int>(pose.valid), d(pose.x),
          d(pose.y), d(pose.z), d(pose.r));
  // A write changes nothing and leaves `params` as it was.
  if (rw == 0) ReplyRecord(pose, params, len);
  return 0;
}

std::uint32_t OnSetLatchPosTemplate(tagSysParams*, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len, bool) {
  if (rw == 0) {
    params[0] = 0;
    len = 1;
    return 0;
  }
  st_PoseTemplate_t pose;
  if (!TakeRecord(__func__, params, len, pose)) return kRefused;
  // The template is replaced only after the whole record has been taken.
  std::memcpy(gPoseTemplate, &pose, sizeof gPoseTemplate);
  CMD_LOG("gPoseTemplate x:%1.3f y:%1.3f z:%1.3f r:%1.3f\r\n", d(pose.x), d(pose.y), d(pose.z), d(pose.r));
  CMD_LOG("gPoseTemplate j1:%1.3f j2:%1.3f j3:%1.3f j4:%1.3f\r\n", d(pose.joint[0]), d(pose.joint[1]),
          d(pose.joint[2]), d(pose.joint[3]));
  return 0;
}
