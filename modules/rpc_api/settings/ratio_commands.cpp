#include "lib/common/util/json_util.h"
#include "modules/exchange/command_lock.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/checks/one_integer.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/settings/settings_commands.h"
#include "utils/json/project_records.h"

// SpeedJ, AccJ, SpeedL, AccL, SpeedFactor, CP, LoadSwitch, SetCollisionLevel.
// A packet that carries the command's effect and gets no reply answers
// "-1,{},": the setting never reached the kernel.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr int kMinRatio = 1;
constexpr int kMaxRatio = 100;

// Replaces one ratio of the kernel's common parameters and queues them all
// back, behind the moves already queued.
CommandResult updateRatio(const Args& args, float tagPTPCommonParams::*ratio) {
  int value = 0;
  if (CommandResult given = oneIntegerArg(args, kMinRatio, kMaxRatio, "params:{}", value); !given) return given;
  // Read, change and write back with no other command's packet in between.
  const interface::CommandHold hold;
  tagPTPCommonParams param{};
  // Without the current ratios the eight others would be guesses: nothing
  // is written.
  if (!KernelParameters::GetOldSpeedAndAccel(param)) {
    RPC_LOG_INFO("alloc_GetPTPCommonParams() error ,pack is nullptr");
    return CommandResult::failed();
  }
  param.*ratio = static_cast<float>(value);
  RPC_LOG_INFO("ratio: {}", param.*ratio);
  const CommandResult sent = sendCommonRatios(param);
  if (!sent) RPC_LOG_INFO("alloc_SetPTPCommonParams(&param, isQueue) error ,pack is nullptr");
  return sent;
}

}  // namespace

void SettingsCommands::SpeedJ(const Args& args, std::string& reply) {
  updateRatio(args, &tagPTPCommonParams::velocityRatio).answer(reply);
}

void SettingsCommands::AccJ(const Args& args, std::string& reply) {
  updateRatio(args, &tagPTPCommonParams::accelerationRatio).answer(reply);
}

void SettingsCommands::SpeedL(const Args& args, std::string& reply) {
  updateRatio(args, &tagPTPCommonParams::xyzVelocityRatio).answer(reply);
}

void SettingsCommands::AccL(const Args& args, std::string& reply) {
  updateRatio(args, &tagPTPCommonParams::xyzAccelerationRatio).answer(reply);
}

void SettingsCommands::SpeedFactor(const Args& args, std::string& reply) {
  int ratio = 0;
  CommandResult result = oneIntegerArg(args, kMinRatio, kMaxRatio, "params:{}", ratio);
  if (result) {
    RPC_LOG_INFO("update the global speed factor to {}!", ratio);
    // Stored with the common settings, so that an enable, a restart and the
    // pendant send this ratio again. The packet goes whether or not the
    // setting was stored; a ratio that was not stored answers -1.
    const bool stored = zelor::common::util::JsonUtil::setSpeedFactor(static_cast<float>(ratio)) == 0;
    if (!stored) RPC_LOG_ERROR("the global speed factor {} was not stored", ratio);
    result = sendOnly(request(&PluginBase::alloc_SetSpeedFactorParams, static_cast<unsigned char>(ratio), false),
                      "alloc_SetSpeedFactorParams(ratio, 0) error ,pack is nullptr");
    if (!stored) result = CommandResult::failed();
  }
  result.answer(reply);
}

void SettingsCommands::CP(const Args& args, std::string& reply) {
  int ratio = 0;
  CommandResult result = oneIntegerArg(args, kMinRatio, kMaxRatio, "[CP] params:{}", ratio);
  if (result) {
    result = sendOnly(request(&PluginBase::alloc_SetTransitionCmd, static_cast<unsigned char>(ratio), true),
                      "alloc_SetTransitionCmd(ratio, true) error ,pack is nullptr");
  }
  result.answer(reply);
}

void SettingsCommands::LoadSwitch(const Args& args, std::string& reply) {
  int status = 0;
  CommandResult result = oneIntegerArg(args, 0, 1, "status: {}", status);
  if (result) {
    result = sendOnly(request(&PluginBase::alloc_loadSwitch, static_cast<unsigned char>(status), true),
                      "alloc_loadSwitch(status, true) error ,pack is nullptr");
  }
  result.answer(reply);
}

void SettingsCommands::SetCollisionLevel(const Args& args, std::string& reply) {
  int level = 0;
  CommandResult result = oneIntegerArg(args, 0, 5, nullptr, level);
  if (result) {
    result = sendOnly(request(&PluginBase::alloc_SetCollisionLevel, level, true),
                      "alloc_SetCollisionLevel(level, isQueue) error ,pack is nullptr");
  }
  result.answer(reply);
}

}  // namespace zelor::modules::rpcExecuteApis
