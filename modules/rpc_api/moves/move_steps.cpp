#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/moves/ptp_move.h"
#include "modules/rpc_api/steps/kernel_parameters.h"

namespace zelor::modules::rpcExecuteApis {

CommandResult coordinatesAreNumbers(const Args& args, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i < args.size() && isDouble(Args{args[i]})) continue;
    RPC_LOG_ERROR("The {} parameter contains a string", i + 1);
    return CommandResult::error(kTypeErrorBase - static_cast<long>(i));
  }
  return CommandResult::ok();
}

CommandResult readCoordinates(const Args& args, std::size_t count, const CoordRange* ranges, tagPTPCmd& move) {
  float values[4] = {0.0F, 0.0F, 0.0F, 0.0F};
  for (std::size_t i = 0; i < count && i < 4; ++i) {
    // Checked before narrowing: "inf", "nan" and values past the float range
    // never reach the kernel.
    const double value = i < args.size() ? std::strtod(args[i].c_str(), nullptr) : 0.0;
    if (const CommandResult inRange = isParamsRangeOk<double>(value, ranges[i].min, ranges[i].max, i + 1); !inRange) {
      RPC_LOG_ERROR("the range of the params value is wrong: {}", errorReply(*inRange.code()));
      return inRange;
    }
    values[i] = static_cast<float>(value);
  }
  // The record is packed: its floats are copied, never referenced.
  std::memcpy(reinterpret_cast<unsigned char*>(&move) + offsetof(tagPTPCmd, x), values, sizeof values);
  return CommandResult::ok();
}

std::array<float, 4> positionOf(const tagPTPCmd& move) {
  std::array<float, 4> values{};
  std::memcpy(values.data(), reinterpret_cast<const unsigned char*>(&move) + offsetof(tagPTPCmd, x),
              sizeof(float) * values.size());
  return values;
}

CommandResult MoveCp::apply(const Args& args) {
  int value = 0;
  // A bad CP value stops the move: the client would read an error id for a
  // move that runs.
  if (const CommandResult read = cp_->readCpOption(&value, args); !read) return read;
  if (!cp_->m_isValid) return CommandResult::ok();
  RPC_LOG_INFO("start set cp!");
  int before = 0;
  if (const CommandResult current = cp_->getCurCpValue(&before); !current) return current;
  if (const CommandResult set = cp_->setCpValue(value); !set) return CommandResult::lost(set.loss());
  cp_->m_cpValue = before;
  return CommandResult::ok();
}

void MoveCp::restore(Loss& road) {
  if (!cp_) return;
  const int saved = cp_->m_cpValue;
  if (saved != CPSetting::kNothingToRestore) {
    RPC_LOG_INFO("recover CP!");
    cp_->m_cpValue = CPSetting::kNothingToRestore;
    restoreStep("CP", road, [&] { return cp_->setCpValue(saved); });
  }
  cp_.reset();
}

void restoreStep(const char* what, Loss& road, const std::function<CommandResult()>& step) {
  // The room was made sure of: a packet fails only when the kernel does not
  // answer, and each further one would wait out its time-out with the
  // command lock held.
  switch (road) {
    case Loss::kNoRoom: RPC_LOG_ERROR("restore {} not sent: the queue had no room for the command", what); return;
    case Loss::kNoAnswer: RPC_LOG_ERROR("restore failed {}: not sent, the kernel is not answering", what); return;
    case Loss::kNone: break;
  }
  const CommandResult restored = step();
  road = lossAfter(road, restored);
  if (!restored) RPC_LOG_ERROR("restore failed {}", what);
}

CommandResult queueMove(const tagPTPCmd& move) {
  return sendOnly(request(&PluginBase::alloc_SetPTPCmd, &move, 1),
                  "alloc_SetPTPCmd(&params, 1) error ,pack is nullptr");
}

CommandResult queueCommonParams(tagPTPCommonParams params, const char* failure) {
  const CommandResult sent = sendCommonRatios(params);
  if (!sent) RPC_LOG_INFO("{}", failure);
  return sent;
}

}  // namespace zelor::modules::rpcExecuteApis
