#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "install_paths.h"
#include "lib/common/util/json_util.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/checks/finite_number.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/checks/option_args.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/move_commands.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/moves/slide_axis_wait.h"

// MovJExt: moves the external slide axis to a position, with its own speed
// and acceleration for the move, and optionally waits until it has arrived.

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kAxisMove = 8;
constexpr std::uint32_t kAxisSpeed = 9;
constexpr std::uint32_t kAxisAccel = 10;
constexpr std::size_t kIndexReplyBytes = 8;

struct AxisRange {
  double min;
  double max;
};

// The slide axis's limits (first row of "limits" in the project's
// process/auxJoint/structure.json), in the user units of MovJExt; none when
// the file or the row cannot be had.
std::optional<AxisRange> slideAxisRange() {
  const std::string path = std::string(zelor::paths::kProjectDir) + "/process/auxJoint/structure.json";
  rapidjson::Document doc;
  if (zelor::common::util::JsonUtil::readJsonFile(path.c_str(), doc) != 0 || !doc.IsObject()) return std::nullopt;
  const auto limits = doc.FindMember("limits");
  if (limits == doc.MemberEnd() || !limits->value.IsArray() || limits->value.Empty()) return std::nullopt;
  const rapidjson::Value& row = limits->value[0];
  if (!row.IsArray() || row.Size() < 2 || !row[0].IsNumber() || !row[1].IsNumber()) return std::nullopt;
  const AxisRange range{row[0].GetDouble(), row[1].GetDouble()};
  if (!std::isfinite(range.min) || !std::isfinite(range.max) || range.min > range.max) return std::nullopt;
  return range;
}

// Sends a write of the axis at once; the reply's index and status, or
// nothing (logged) when no reply came.
struct AxisAnswer {
  std::uint32_t index = 0;
  std::int32_t status = 0;
};

std::optional<AxisAnswer> sendAxis(std::uint32_t code, float value) {
  stTramletCmd command{code, {0}, 0};
  command.value.f = value;
  const Reply<ReplyBytes> read = request<ReplyBytes>(&PluginBase::alloc_SetExterAxisCmd, command, 0);
  if (!read) {
    RPC_LOG_INFO("alloc_SetExterAxisCmd(cmd) error ,pack is nullptr");
    return std::nullopt;
  }
  AxisAnswer answer;
  if (static_cast<std::size_t>(read.bytes()) >= kIndexReplyBytes) {
    std::memcpy(&answer.index, read->data(), sizeof answer.index);
    std::memcpy(&answer.status, read->data() + 4, sizeof answer.status);
  }
  return answer;
}

}  // namespace

void MoveCommands::MovJExt(const Args& args, std::string& reply) {
  logArgs(args);
  if (word(robot_map::kIsErr) != 0) {
    refuse(reply, "under error status ...  can not execute movJExt !");
    return;
  }
  if (!counted(args, ArgCount::atLeast(1)).answer(reply)) return;
  const std::optional<double> target = finiteAsFloat(args[0]);
  if (!isDouble(Args{args[0]}).isOk() || !target) {
    RPC_LOG_ERROR("The 1 parameter contains a string");
    reply = errorReply(kTypeErrorBase);
    return;
  }
  // The drive reads the sign as its tracking flag: a position below 0
  // cannot be asked for.
  if (!isParamsRangeOk<double>(*target, 0.0, std::numeric_limits<float>::max(), 1).answer(reply)) {
    RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
    return;
  }
  // The driver refuses a target outside the axis's limits without a word:
  // the move would be answered as done while the axis stands.
  if (const std::optional<AxisRange> range = slideAxisRange();
      range && !isParamsRangeOk<double>(*target, range->min, range->max, 1).answer(reply)) {
    RPC_LOG_ERROR("the target is outside the slide axis's limits [{}, {}]: {}", range->min, range->max, reply);
    return;
  }

  OptionMap written;
  // A refused option stops the command before the axis moves.
  if (!OptionArgs::Vector2Map(args, written, 1).answer(reply)) return;
  OptionMap options;
  for (const auto& [key, value] : written) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    RPC_LOG_INFO("mapParm key:{}, value:{}", lower, value);
    options.emplace(lower, value);
  }
  bool speedGiven = false;
  bool accelGiven = false;
  std::uint8_t sync = 0;
  std::optional<AxisAnswer> moved;
  // The alarm a waited move starts with: only a new one ends its wait.
  std::uint16_t alarmBefore[2] = {0, 0};
  if (const auto it = options.find("sync"); it != options.end() && it->second == 1) axisAlarm(alarmBefore);
  {
    // The move goes out right behind its own speed and acceleration.
    const interface::CommandHold hold;
    for (const auto& [key, value] : options) {
      if (key == "acce") {
        sendAxis(kAxisAccel, static_cast<float>(value) / 100.0F);
        accelGiven = true;
      } else if (key == "speede") {
        sendAxis(kAxisSpeed, static_cast<float>(value) / 100.0F);
        speedGiven = true;
      } else if (key == "sync") {
        sync = value;
      }
    }

    const float position = static_cast<float>(*target);
    moved = sendAxis(kAxisMove, sync == 1 ? position : -position);
  }
  if (!moved || moved->status < 0) {
    if (moved) RPC_LOG_ERROR("the slide axis refused the move, status:{}", moved->status);
    reply = kFailedReply;
  } else if (sync == 1) {
    RPC_LOG_INFO("do sync:{}", sync);
    const AxisWait end = waitForAxis(moved->index, static_cast<float>(*target), alarmBefore);
    if (end != AxisWait::kArrived) {
      RPC_LOG_ERROR("the slide axis did not reach {}: {}", *target, describe(end));
      reply = kFailedReply;
    }
  }

  // The arm's ratios back for the axis's next moves.
  tagPTPCommonParams params{};
  if (!KernelParameters::GetOldSpeedAndAccel(params)) {
    RPC_LOG_ERROR("load PTPCommonParams from algs faild !!!!");
    return;
  }
  if (speedGiven) sendAxis(kAxisSpeed, params.velocityRatio / 100.0F);
  if (accelGiven) sendAxis(kAxisAccel, params.accelerationRatio / 100.0F);
}

}  // namespace zelor::modules::rpcExecuteApis
