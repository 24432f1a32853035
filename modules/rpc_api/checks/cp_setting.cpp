/*
 * Reads a CP value from "CP=<n>" arguments, fetches the current value, and sends a new one as a
 * queued transition command. Each of these takes a packet from commandPackets() and hands it back
 * with freePluginPacket. The destructor sends m_cpValue again unless it holds kNothingToRestore,
 * then marks it restored.
 */
#include "modules/rpc_api/checks/cp_setting.h"

#include <cstdlib>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

namespace {
constexpr unsigned kMaxCp = 100;
constexpr const char* kCpKey = "CP=";
}  // namespace

CPSetting::~CPSetting() {
  if (m_cpValue == kNothingToRestore) return;
  PluginBase& api = commandPackets();
  constexpr bool isQueue = true;
  // Only the low byte of the stored value is sent.
  Packet* packet = api.alloc_SetTransitionCmd(static_cast<unsigned char>(m_cpValue & 0xff), isQueue);
  if (packet == nullptr) {
    RPC_LOG_INFO("alloc_SetTransitionCmd(m_cpValue, isQueue) error ,pack is nullptr");
  } else {
    api.freePluginPacket(packet);
  }
  m_cpValue = kNothingToRestore;
}

bool CPSetting::getInuputCpValue(int* value, const Args& args, std::string& reply) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An argument without "CP=" clears the flag, so a later plain argument undoes an earlier good
    // one: {"CP=5", "x"} returns false, and {"x", "CP=5"} returns true.
    if (args[i].find(kCpKey) == std::string::npos) {
      m_isValid = false;
      continue;
    }
    const std::vector<std::string> digits = getDigitsFromStr(args[i]);
    // The argument is "CP=" and one integer, nothing else: "CP=" without
    // digits is as wrong as "CP=5.5", and "CP=1e308" is no 1.
    if (digits.size() != 1 || args[i] != kCpKey + digits.front() || !isIntegerText(digits.front())) {
      reply = errorReply(kTypeErrorBase);
      RPC_LOG_ERROR("the type of params is wrong: {}", reply);
      break;
    }
    const int cp = getInt(digits.front());
    RPC_LOG_INFO("Cp: {}", cp);
    // The position is the argument's index: "CP=150" at index 0 fails with -40000.
    if (!isParamsRangeOk<int>(cp, 0, static_cast<int>(kMaxCp), i, reply)) {
      RPC_LOG_ERROR("the range of the params value is wrong: {}", reply);
      break;
    }
    if (value != nullptr) *value = cp;
    m_isValid = true;
  }
  RPC_LOG_INFO("is CP valid : {}", m_isValid);
  return m_isValid;
}

bool CPSetting::getCurCpValue(int* value) {
  PluginBase& api = commandPackets();
  Packet* packet = api.alloc_GetTransitionCmd();
  if (packet == nullptr) {
    RPC_LOG_INFO("alloc_GetTransitionCmd() error ,pack is nullptr");
    return false;
  }
  // The value is read before the packet is handed back.
  const int cp = packet->params[0];
  api.freePluginPacket(packet);
  if (value != nullptr) *value = cp;
  RPC_LOG_INFO("CP before is {}", cp);
  return true;
}

int CPSetting::setCpValue(int value, std::string& reply) {
  // The unsigned cast sends negative values above kMaxCp too, so -1 fails like 101.
  if (static_cast<unsigned>(value) > kMaxCp) {
    reply = errorReply(-30000);
    return -1;
  }
  constexpr bool isQueue = true;
  RPC_LOG_INFO("SetCpValue cp:{}, isQueue = {}", value, isQueue ? 1 : 0);
  PluginBase& api = commandPackets();
  Packet* packet = api.alloc_SetTransitionCmd(static_cast<unsigned char>(value), isQueue);
  if (packet == nullptr) {
    RPC_LOG_INFO("alloc_SetTransitionCmd(value, isQueue) error ,pack is nullptr");
    // The reply is left unchanged when no packet could be had.
    return -1;
  }
  api.freePluginPacket(packet);
  return 0;
}

}  // namespace zelor::modules::rpcExecuteApis
