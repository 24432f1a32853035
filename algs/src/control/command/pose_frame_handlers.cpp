/*
 * Answers pose and joint queries, resets the pose, and reads or writes the user and tool frames.
 * OnGetPose runs forward kinematics on the joints in tagSysParams, applies the request's tool
 * frame, and expresses the result in the request's user frame. OnLocalParams and OnToolParams
 * share frameCommand, described by a FrameCommand table. A frame write always updates the
 * requested record in tagSysParams, and either queues a packed command or puts the frame in force
 * at once. Some log lines are formatted now and sent both to the kernel log and to AlgsLogs. Read
 * replies defer theirs through InfoLater, with a make function that formats them later.
 */
#include "algs/src/control/command/pose_frame_handlers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "algs/src/PTP/pipeline/kernel_queues.h"
#include "algs/src/common/kernel/drive_state.h"
#include "algs/src/common/kernel/motion_state.h"
#include "algs/src/common/kernel/packed_cmd.h"
#include "algs/src/common/kernel/packed_cmd_queue.h"
#include "algs/src/common/kernel/sys_params.h"
#include "algs/src/common/kinematics/frames.h"
#include "algs/src/common/kinematics/kinematics.h"
#include "algs/src/common/kinematics/kinematics_state.h"
#include "algs/src/control/command/command_params.h"
#include "algs/src/control/command/fixed3_text.h"

namespace {

// Result for a refused write; success returns 0.
constexpr std::uint32_t kRefused = 1;
// Frame values above this are refused; there is no lower bound.
constexpr float kFrameLimit = 1000.0f;

// Copies sizeof(JointTheta) bytes from sys.joint, giving the caller a snapshot that later joint
// updates do not change.
JointTheta currentJoints(const tagSysParams& sys) {
  JointTheta joints;
  std::memcpy(&joints, &sys.joint, sizeof joints);
  return joints;
}

// x, y, z, r of a group of the pose query as a frame record.
tagCoordParamsFull frameOf(const double* group) {
  // The index is 0, and each double is narrowed to float.
  return {0, static_cast<float>(group[0]), static_cast<float>(group[1]), static_cast<float>(group[2]),
          static_cast<float>(group[3])};
}

// Every value finite and none above the limit. A value that is not a number
// would pass the limit, so it is refused first.
bool frameAccepted(const tagCoordParamsFull& frame) {
  // 1000 is accepted, 1000.5 is refused, and -5000 is accepted because there is no lower bound.
  for (const float value : {frame.x, frame.y, frame.z, frame.r}) {
    if (!std::isfinite(value) || value > kFrameLimit) return false;
  }
  return true;
}

// A line of four "%1.3f" values, as snprintf writes it.
void makeFour(char* out, std::size_t size, const char* format, const double* values) {
  // When Fixed3Text reports failure, snprintf formats the same four values with the same pattern.
  if (!Fixed3Text(out, size, format, values, 4)) {
    std::snprintf(out, size, format, values[0], values[1], values[2], values[3]);
  }
}

// A line of four values, logged as CMD_LOG logs it, for the handler `func`.
void logFour(const char* func, int at, const char* format, double a, double b, double c, double d) {
  const double values[4] = {a, b, c, d};
  char line[kKernelLogLineSize];
  makeFour(line, sizeof line, format, values);
  // The same line and site go to both the kernel log sender and AlgsLogs.
  KernelLogSend(line, KernelLogSite{__FILE__, func, at});
  AlgsLogs::Instance().InfoText(kCommandSourcePath, func, at, line);
}

// The same lines for a read answered between two cycles: the sender of the
// kernel's log makes them, off the reply's path.
void makeLaterFour(const AlgsLaterLine& line, char* out, std::size_t size) {
  // Runs later from the stored line, so the values must already be copied into it.
  makeFour(out, size, line.pattern, line.values);
}
void makeLaterText(const AlgsLaterLine& line, char* out, std::size_t size) {
  std::snprintf(out, size, line.pattern, line.text);
}
// Fills the fields both kinds of deferred line share; the caller adds the values or the text.
AlgsLaterLine laterLine(void (*make)(const AlgsLaterLine&, char*, std::size_t), const char* func, int at,
                        const char* pattern) {
  AlgsLaterLine line;
  line.make = make;
  line.path = kCommandSourcePath;
  line.file = __FILE__;
  line.func = func;
  line.at = at;
  line.pattern = pattern;
  return line;
}
void logFourLater(const char* func, int at, const char* format, double a, double b, double c, double d) {
  AlgsLaterLine line = laterLine(makeLaterFour, func, at, format);
  const double values[4] = {a, b, c, d};
  // The values are copied into the line, so they outlive this call's locals.
  std::memcpy(line.values, values, sizeof values);
  AlgsLogs::Instance().InfoLater(line);
}
void logTextLater(const char* func, int at, const char* format, const char* text) {
  AlgsLaterLine line = laterLine(makeLaterText, func, at, format);
  // Only the pointer is stored; OnGetPose passes string literals here.
  line.text = text;
  AlgsLogs::Instance().InfoLater(line);
}

// What a frame write does, for the user frame (250) or the tool frame (251).
struct FrameCommand {
  const char* handler;
  const char* errorLine;
  const char* valuesLine;
  const char* indexLine;
  PackedCmdType queuedType;
  // A member pointer into tagSysParams. Reads reply this record, and every accepted write
  // overwrites it.
  tagCoordParamsFull tagSysParams::*requested;
  // The frame in force, which is set directly only by writes that are not queued.
  tagCoordParamsFull* inForce;
};

std::uint32_t frameCommand(const FrameCommand& cmd, tagSysParams* sys, std::uint8_t rw, std::uint8_t* params,
                           std::uint32_t& len, bool isQueued) {
  // A read replies the requested frame, which can differ from the frame in force while a queued
  // write waits.
  if (rw == 0) {
    ReplyRecord(sys->*cmd.requested, params, len);
    return 0;
  }
  tagCoordParamsFull frame;
  const bool taken = TakeRecord(cmd.handler, params, len, frame);
  len = 0;
  if (!taken) return kRefused;
  if (!frameAccepted(frame)) {
    CMD_LOG("%s", cmd.errorLine);
    return kRefused;
  }
  // Stored before the queue is tried, so a failed enqueue still leaves the requested frame changed
  // while the call returns kRefused.
  sys->*cmd.requested = frame;
  std::uint32_t result = 0;
  if (isQueued) {
    PackedBaseCmd packed{};
    packed.type = cmd.queuedType;
    // The frame's bytes travel in the packed body to be applied when the queue runs.
    std::memcpy(packed.body.bytes, &frame, sizeof frame);
    if (!EnqueuePackedCmd(packed)) result = kRefused;
  } else {
    *cmd.inForce = frame;
  }
  logFour(cmd.handler, __LINE__, cmd.valuesLine, frame.x, frame.y, frame.z, frame.r);
  // The frame index is logged as sent, never checked.
  CMD_LOG(cmd.indexLine, static_cast<int>(frame.index));
  return result;
}

}  // namespace

std::uint32_t OnGetPose(tagSysParams* sysParams, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  tagGetPoseInput input;
  // Copies sizeof(tagGetPoseInput) bytes without checking len.
  std::memcpy(&input, params, sizeof input);
  const JointTheta joints = currentJoints(*sysParams);
  const tagToolParams tool = frameOf(input.tool);
  const tagLocalParams user = frameOf(input.user);
  WCSPosition pose;
  // Converts joints to pose, then offsets by the tool, then maps the pose into the user frame in
  // place.
  W7ForwardCal(&joints, &pose);
  CalcT0toTool(tool, &pose);
  CalCordToLocal(&pose, &pose, &user);

  tagGetPoseOutput reply{};
  // The sign of joint 2 picks the hand, so a j2 of exactly 0 reports "Right".
  const char* hand = joints.j2 >= 0.0 ? "Right" : "Left";
  std::strncpy(reply.hand, hand, sizeof reply.hand);
  reply.x = pose.x;
  reply.y = pose.y;
  reply.z = pose.z;
  reply.r = pose.r;
  logTextLater(__func__, __LINE__, "Command OnGetPose %s\r\n", hand);
  logFourLater(__func__, __LINE__, "Command OnGetPose getPoseInput user %1.3f,%1.3f,%1.3f,%1.3f\r\n", input.user[0],
               input.user[1], input.user[2], input.user[3]);
  logFourLater(__func__, __LINE__, "Command OnGetPose getPoseInput tool %1.3f,%1.3f,%1.3f,%1.3f\r\n", input.tool[0],
               input.tool[1], input.tool[2], input.tool[3]);
  logFourLater(__func__, __LINE__, "Command OnGetPose getPoseOutput user %1.3f,%1.3f,%1.3f,%1.3f\r\n", pose.x, pose.y,
               pose.z, pose.r);
  ReplyRecord(reply, params, len);
  return 0;
}

// A flag takes joint 2's home value from the two angles; the pose reset runs
// either way, unless the request is refused.
std::uint32_t OnResetPose(tagSysParams* sysParams, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  tagResetPose request;
  const bool taken = TakeRecord(__func__, params, len, request);
  len = 0;
  if (!taken) return kRefused;
  if (request.flag != 0) {
    if (!FloatsFinite(__func__, &request, offsetof(tagResetPose, a), 2)) return kRefused;
    // Home is joint 2 less the midpoint of a and b. With j2 = 30, a = 10 and b = 20, the offset is
    // 30 - 15 = 15.
    homeOffset = currentJoints(*sysParams).j2 - (static_cast<double>(request.a) + request.b) * 0.5;
  }
  // Set whether or not the flag was given; only a refusal above skips it.
  gRobotPrfMode = kPrfPoseReset;
  CMD_LOG("Command OnResetPose %1.3f\r\n", homeOffset);
  return 0;
}

std::uint32_t OnGetAngle(tagSysParams* sysParams, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  const JointTheta joints = currentJoints(*sysParams);
  // Eight floats: the four joints, then four zeros from aggregate initialisation.
  float reply[8] = {static_cast<float>(joints.j1), static_cast<float>(joints.j2), static_cast<float>(joints.j3),
                    static_cast<float>(joints.j4)};
  logFourLater(__func__, __LINE__, "Command OnGetAngle %1.3f,%1.3f,%1.3f,%1.3f\r\n", reply[0], reply[1], reply[2],
               reply[3]);
  ReplyRecord(reply, params, len);
  return 0;
}

// Time and blend time of the entry in execution and of the next one.
std::uint32_t OnUserParam(tagSysParams*, std::uint8_t, std::uint8_t* params, std::uint32_t& len, bool) {
  const float reply[8] = {static_cast<float>(gPreDealData.entryTime),
                          static_cast<float>(gPreDealData.blendTime),
                          static_cast<float>(gNextPreDealData.entryTime),
                          static_cast<float>(gNextPreDealData.blendTime),
                          5.0f,
                          6.0f,
                          7.0f,
                          8.0f};
  ReplyRecord(reply, params, len);
  return 0;
}

std::uint32_t OnLocalParams(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                            bool isQueued) {
  // Built once on the first call; the handler name is this function's __func__.
  static const FrameCommand kUser{__func__,
                                  "LocalParams error!\r\n",
                                  "Command OnLocalParams::%1.3f %1.3f %1.3f %1.3f \r\n",
                                  "Command OnLocalParams user:%d\r\n",
                                  kPackedLocalParams,
                                  &tagSysParams::localParams,
                                  &gLocalParams};
  return frameCommand(kUser, sysParams, rw, params, len, isQueued);
}

std::uint32_t OnToolParams(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params, std::uint32_t& len,
                           bool isQueued) {
  static const FrameCommand kTool{__func__,
                                  "ToolParams error!\r\n",
                                  "Command OnToolParams::%1.3f %1.3f %1.3f %1.3f\r\n",
                                  "Command OnToolParams tool:%d\r\n",
                                  kPackedToolParams,
                                  &tagSysParams::toolParams,
                                  &gToolParams};
  return frameCommand(kTool, sysParams, rw, params, len, isQueued);
}
