/*
 * Answers status reads. Joint angles and pose come from kernel replies, the robot mode from the
 * shared record, the error list from the raw GetErrorID command, and the serial number from stored
 * settings. A successful read answers "0,{...}," with numbers written by appendFixed, and a failed
 * read is refused with a message. GetPose uses the current user and tool indices published in the
 * robot map unless two indices are given.
 */
#include <array>
#include <climits>
#include <cstring>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/util/json_util.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/status/fixed_text.h"
#include "modules/rpc_api/status/robot_mode.h"
#include "modules/rpc_api/status/status_commands.h"

// Status reads: joint angles, pose, robot mode, error list and serial number.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr std::size_t kAngleCount = 6;

// Copies the stored frame of the index (zero when it is not set) as doubles.
void putFrame(KernelParameters::FrameKind kind, int index, double* out, const char* name) {
  tagCoordParamsFull frame{};
  const bool set = KernelParameters::frameOf(kind, index, frame);
  RPC_LOG_INFO_AFTER_REPLY("{} index : {}, isok: {}", name, index, set);
  // An unset frame stays as the caller zeroed it.
  if (!set) return;
  out[0] = frame.x;
  out[1] = frame.y;
  out[2] = frame.z;
  out[3] = frame.r;
}

}  // namespace

void StatusCommands::GetAngle(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  // A reply shorter than the angles is none.
  const Reply<std::array<float, kAngleCount>> read =
      request<std::array<float, kAngleCount>, Fit::kAtLeast>(&PluginBase::alloc_GetJointAngle);
  // A longer reply is accepted and only its first six floats are used; a missing or shorter one is
  // refused.
  if (!read) return refuse(reply, "recv a nullptr !!!");
  const std::array<float, kAngleCount>& angles = *read;
  RPC_LOG_INFO_AFTER_REPLY("{},{},{},{},{},{}", angles[0], angles[1], angles[2], angles[3], angles[4], angles[5]);
  reply = "0,{";
  appendFixed(reply, {angles[0], angles[1], angles[2], angles[3], angles[4], angles[5]});
  reply += "},";
}

void StatusCommands::GetPose(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::oneOf(0, 2)).answer(reply)) return;
  int user = word(robot_map::kCurrentUser);
  int tool = word(robot_map::kCurrentTool);
  if (args.size() == 2) {
    if (!isInteger(args).answer(reply)) {
      RPC_LOG_ERROR("the type of params is wrong: {}", reply);
      return;
    }
    // An index past int would wrap into another one (2^32 into 0, a set
    // frame); one outside the tables reads in a zero frame.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!isParamsRangeOk<double>(getDouble(args[i]), INT_MIN, INT_MAX, i + 1).answer(reply)) {
        RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
        return;
      }
    }
    user = getInt(args[0]);
    tool = getInt(args[1]);
  }
  // Frames are reloaded so the indices resolve against the stored frames as they are now.
  KernelParameters::reloadFrames();
  tagGetPoseInput input{};
  putFrame(KernelParameters::FrameKind::User, user, input.user, "user");
  putFrame(KernelParameters::FrameKind::Tool, tool, input.tool, "tool");
  const Reply<tagGetPoseOutput> read = request<tagGetPoseOutput, Fit::kAtLeast>(&PluginBase::alloc_GetPose, input);
  if (!read) return refuse(reply, "recv a nullptr !!!");
  const tagGetPoseOutput& pose = *read;
  double further[2] = {};
  // The reserved bytes are taken as two doubles and printed as the fifth and sixth values, giving
  // "0,{x,y,z,r,a,b,hand},".
  std::memcpy(further, pose.reserved, sizeof further);
  // strnlen bounds the hand text by its array, so an unterminated array is not read past.
  const std::string hand(pose.hand, strnlen(pose.hand, sizeof pose.hand));
  std::string text = "{";
  appendFixed(text, {pose.x, pose.y, pose.z, pose.r, further[0], further[1]});
  text += ',';
  text += hand;
  text += '}';
  reply = "0," + text + ",";
  RPC_LOG_INFO_AFTER_REPLY("pose coordinate:{}", text);
}

void StatusCommands::RobotMode(const Args& args, std::string& reply) {
  logArgs(args);
  // Before any record exists, mode is -1, the name is empty and the reply is "0,{-1},"; no
  // argument count is checked.
  const std::int32_t mode = recordRobotMode().value_or(-1);
  const char* name = robotModeName(mode);
  reply = fmt::format("0,{{{}}},", mode);
  RPC_LOG_INFO_AFTER_REPLY("status:{}:{}", mode, name);
}

void StatusCommands::GetErrorID(const Args& args, std::string& reply) {
  logArgs(args);
  if (!counted(args, ArgCount::exactly(0)).answer(reply)) return;
  std::string answer;
  remoteRawCmd("GetErrorID", {}, answer);
  // "CommunicationError" from the raw command answers the failed reply; any other text is passed
  // inside braces.
  reply = answer == "CommunicationError" ? std::string(kFailedReply) : "0,{" + answer + "},";
}

void StatusCommands::GetSerialNum(const Args& args, std::string& reply) {
  logArgs(args);
  std::string serial;
  // Only a return of 1 counts as success; the arguments are ignored.
  if (zelor::common::util::JsonUtil::getSNcode(serial) != 1) return refuse(reply, "get serial number failed");
  reply = "0,{" + serial + "},";
}

}  // namespace zelor::modules::rpcExecuteApis
