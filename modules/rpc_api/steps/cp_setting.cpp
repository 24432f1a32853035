/*
 * Handles the CP transition option of a move. readCpOption finds and checks a "CP=" argument,
 * getCurCpValue reads the kernel's current transition value, and setCpValue queues a new one. The
 * destructor queues m_cpValue back unless it holds kNothingToRestore, so an earlier value stored
 * in m_cpValue is restored once the object goes.
 */
#include "modules/rpc_api/steps/cp_setting.h"

#include <cstdlib>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "modules/rpc_api/steps/move_options.h"

namespace zelor::modules::rpcExecuteApis {

namespace {
constexpr unsigned kMaxCp = kCpOption.max;
constexpr const char* kCpKey = kCpOption.inlineKey;
}  // namespace

CPSetting::~CPSetting() {
  if (m_cpValue == kNothingToRestore) return;
  // The restore is queued, and only the low byte of m_cpValue is sent.
  constexpr bool isQueue = true;
  (void)sendOnly(request(&PluginBase::alloc_SetTransitionCmd, static_cast<unsigned char>(m_cpValue & 0xff), isQueue),
                 "alloc_SetTransitionCmd(m_cpValue, isQueue) error ,pack is nullptr");
  m_cpValue = kNothingToRestore;
}

// Any error text goes into reply, but the return is m_isValid, not the result.
bool CPSetting::getInuputCpValue(int* value, const Args& args, std::string& reply) {
  (void)readCpOption(value, args).answer(reply);
  return m_isValid;
}

CommandResult CPSetting::readCpOption(int* value, const Args& args) {
  CommandResult result = CommandResult::ok();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].find(kCpKey) == std::string::npos) {
      m_isValid = false;
      continue;
    }
    const std::vector<std::string> digits = getDigitsFromStr(args[i]);
    // The argument is "CP=" and one integer, nothing else: "CP=" without
    // digits is as wrong as "CP=5.5", and "CP=1e308" is no 1.
    if (digits.size() != 1 || args[i] != kCpKey + digits.front() || !isIntegerText(digits.front())) {
      result = CommandResult::error(kTypeErrorBase);
      RPC_LOG_ERROR("the type of params is wrong: {}", errorReply(kTypeErrorBase));
      break;
    }
    const int cp = getInt(digits.front());
    RPC_LOG_INFO("Cp: {}", cp);
    result = isParamsRangeOk<int>(cp, kCpOption.min, kCpOption.max, i);
    if (!result) {
      RPC_LOG_ERROR("the range of the params value is wrong: {}", errorReply(*result.code()));
      break;
    }
    // value is written only for an accepted CP argument; an error stops the loop before this
    // write.
    if (value != nullptr) *value = cp;
    m_isValid = true;
  }
  RPC_LOG_INFO("is CP valid : {}", m_isValid);
  return result;
}

CommandResult CPSetting::getCurCpValue(int* value) {
  const Reply<std::uint8_t> read = request<std::uint8_t>(&PluginBase::alloc_GetTransitionCmd);
  if (!read) {
    RPC_LOG_INFO("alloc_GetTransitionCmd() error ,pack is nullptr");
    // A failed read is returned as it is, leaving value untouched.
    return read;
  }
  const std::uint8_t cp = *read;
  if (value != nullptr) *value = cp;
  RPC_LOG_INFO("CP before is {}", cp);
  return read;
}

CommandResult CPSetting::setCpValue(int value) {
  // The cast turns negatives into large values, so one test rejects both: -1 becomes the largest
  // unsigned value and fails with -30000 before anything is sent.
  if (static_cast<unsigned>(value) > kMaxCp) return CommandResult::error(-30000);
  constexpr bool isQueue = true;
  RPC_LOG_INFO("SetCpValue cp:{}, isQueue = {}", value, isQueue ? 1 : 0);
  return sendOnly(request(&PluginBase::alloc_SetTransitionCmd, static_cast<unsigned char>(value), isQueue),
                  "alloc_SetTransitionCmd(value, isQueue) error ,pack is nullptr");
}

}  // namespace zelor::modules::rpcExecuteApis
