#include <cstdint>
#include <string>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/io/io_args.h"
#include "modules/rpc_api/io/io_commands.h"

// DI and ToolDI: one input's level, "0,{level},"; "-1,{}," without a reply.

namespace zelor::modules::rpcExecuteApis {

namespace {

constexpr unsigned kFirstInput = 1;
constexpr unsigned kLastInput = 16;
constexpr std::uint8_t kFirstToolInput = 1;
constexpr std::uint8_t kLastToolInput = 4;
// Tool input n is input address n + 16.
constexpr std::uint8_t kToolAddressOffset = 16;

std::string levelReply(int level) { return "0,{" + std::to_string(level) + "},"; }

}  // namespace

void IoCommands::DI(const Args& args, std::string& reply) {
  CommandResult result = integerArgs(args, 1);
  const auto address = result ? static_cast<unsigned>(getInt(args[0])) : 0u;
  if (result) {
    result = isParamsRangeOk<unsigned>(address, kFirstInput, kLastInput, 1);
    if (!result) logRangeError(result);
  }
  tagIO_DI param{};
  param.address = address;
  if (result) {
    const Reply<tagIO_DI> read = request<tagIO_DI>(&PluginBase::alloc_GetIODI, &param);
    if (read) param = *read;
    result = read;
    if (!result) RPC_LOG_ERROR("alloc_GetIODI(&param) error ,pack is nullptr");
  }
  if (!result.answer(reply)) return;
  const int level = static_cast<std::int8_t>(param.level);
  RPC_LOG_INFO("index {} ,level:{}", address, level);
  reply = levelReply(level);
}

void IoCommands::ToolDI(const Args& args, std::string& reply) {
  CommandResult result = integerArgs(args, 1);
  // The whole number: its low byte would read input 1 for 257.
  const int number = result ? getInt(args[0]) : 0;
  if (result) {
    result = isParamsRangeOk<int>(number, kFirstToolInput, kLastToolInput, 1);
    if (!result) logRangeError(result);
  }
  const auto tool = static_cast<std::uint8_t>(number);
  // Count 1: the kernel answers the one input the index names (count 0
  // would pack the controller inputs instead).
  tagIODIEx param{};
  param.index = static_cast<std::uint8_t>(tool + kToolAddressOffset);
  param.count = 1;
  if (result) {
    const Reply<tagIODIEx> read = request<tagIODIEx>(&PluginBase::alloc_GetIODIEx, &param);
    if (read) param = *read;
    result = read;
    if (!result) RPC_LOG_ERROR("alloc_GetIODIEx(&param) error ,pack is nullptr");
  }
  if (!result.answer(reply)) return;
  const int level = param.levels[0] & 0x01;
  RPC_LOG_INFO("index {} ,level:{}", static_cast<int>(tool), level);
  reply = levelReply(level);
}

}  // namespace zelor::modules::rpcExecuteApis
