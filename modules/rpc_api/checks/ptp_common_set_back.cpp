/*
 * Changes the common motion parameters for one command and can queue the old ones back. set()
 * checks every key, then reads the parameters twice: once to keep and once to edit. It applies the
 * options and queues the result. back() queues the saved copy only after a set() that succeeded.
 */
#include "modules/rpc_api/checks/ptp_common_set_back.h"

#include <cstring>

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/kernel_parameters.h"
#include "modules/rpc_api/command_packets.h"

namespace zelor::modules::rpcExecuteApis {

int PTPCommonSetBack::readFromAlgs(tagPTPCommonParams& params) {
  if (!KernelParameters::GetOldSpeedAndAccel(params)) {
    RPC_LOG_INFO("load PTPCommonParams from algs faild !!!!");
    return -1;
  }
  return 0;
}

int PTPCommonSetBack::setToAlgs(const tagPTPCommonParams& params) {
  if (!sendCommonRatios(params)) {
    RPC_LOG_INFO("send to algs faild ,return a nullptr");
    return -1;
  }
  return 0;
}

int PTPCommonSetBack::set(const OptionMap& options, const std::set<std::string>& allowed, std::string& reply) {
  // This preset is the answer of every early failure that leaves reply untouched.
  reply = kFailedReply;
  // All keys are checked before anything is read or sent, so an illegal key changes nothing.
  for (const auto& [key, value] : options) {
    if (allowed.count(key) == 0) {
      RPC_LOG_INFO("find an Illegal key:{} val:{}", key, value);
      return -1;
    }
  }
  // m_saved keeps the values for back(), while m_new starts equal to them and takes only the given
  // keys.
  if (readFromAlgs(m_saved) != 0 || readFromAlgs(m_new) != 0) return -1;

  for (const auto& [key, value] : options) {
    // The option byte becomes the ratio directly: SpeedJ=50 gives 50.0f.
    const float ratio = static_cast<float>(value);
    if (key == "SpeedJ") {
      m_new.velocityRatio = ratio;
    } else if (key == "SpeedL") {
      m_new.xyzVelocityRatio = ratio;
    } else if (key == "AccJ") {
      m_new.accelerationRatio = ratio;
    } else if (key == "AccL") {
      m_new.xyzAccelerationRatio = ratio;
    } else if (key == "User") {
      // User and Tool are loaded right away, and -1 leaves the other frame as it is.
      if (KernelParameters::LoadSetUserTool(reply, value, -1, 0) != 0) return -1;
    } else if (key == "Tool") {
      if (KernelParameters::LoadSetUserTool(reply, -1, value, 0) != 0) return -1;
    } else if (key != "CP") {
      RPC_LOG_INFO("unknow key:{} val:{}", key, value);
      // A frame loaded before this key left "0,{},".
      reply = kFailedReply;
      return -1;
    }
    RPC_LOG_INFO("parse {}={} success", key, value);
  }
  if (setToAlgs(m_new) != 0) {
    reply = kFailedReply;
    return -1;
  }
  // m_restore is set only once the new parameters were queued, so back() restores only what was
  // really changed.
  m_restore = true;
  reply = kDoneReply;
  return 0;
}

int PTPCommonSetBack::back() {
  if (!m_restore) {
    RPC_LOG_INFO("nothing to back .....   attention !");
    return 0;
  }
  // m_restore is not cleared here, so a second back() queues the saved values again.
  return setToAlgs(m_saved);
}

}  // namespace zelor::modules::rpcExecuteApis
