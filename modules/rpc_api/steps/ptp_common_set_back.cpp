/*
 * Changes the kernel's common motion parameters for one command and puts them back afterwards.
 * set() first rejects any key outside the caller's allowed set. It then reads the kernel's
 * parameters into two copies: one is kept to restore, the other is edited and queued. Ratio keys
 * edit that copy through their row's member pointer, while User and Tool select a stored frame at
 * once. back() queues the saved copy only after a set() that reached its send, so it must follow
 * set() on the same object.
 */
#include "modules/rpc_api/steps/ptp_common_set_back.h"

#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/steps/move_options.h"

namespace zelor::modules::rpcExecuteApis {

CommandResult PTPCommonSetBack::readFromAlgs(tagPTPCommonParams& params) {
  const CommandResult read = KernelParameters::GetOldSpeedAndAccel(params);
  if (!read) RPC_LOG_INFO("load PTPCommonParams from algs faild !!!!");
  return read;
}

CommandResult PTPCommonSetBack::setToAlgs(const tagPTPCommonParams& params) {
  const CommandResult sent = sendCommonRatios(params);
  if (!sent) RPC_LOG_INFO("send to algs faild ,return a nullptr");
  return sent;
}

CommandResult PTPCommonSetBack::set(const OptionMap& options, const std::set<std::string>& allowed) {
  for (const auto& [key, value] : options) {
    if (allowed.count(key) == 0) {
      RPC_LOG_INFO("find an Illegal key:{} val:{}", key, value);
      return CommandResult::failed();
    }
  }
  // Both copies start from the kernel's current values, so keys not given keep them. A failed read
  // returns before anything is queued.
  if (const CommandResult read = readFromAlgs(m_saved); !read) return read;
  if (const CommandResult read = readFromAlgs(m_new); !read) return read;

  for (const auto& [key, value] : options) {
    const MoveOption* option = moveOption(key);
    if (option == nullptr) {
      RPC_LOG_INFO("unknow key:{} val:{}", key, value);
      return CommandResult::failed();
    }
    switch (option->kind) {
      // The row's member pointer picks the field: "SpeedL" with 30 writes 30.0 into
      // xyzVelocityRatio of the new copy.
      case MoveOptionKind::Ratio: m_new.*option->ratio = static_cast<float>(value); break;
      case MoveOptionKind::User:
        // Position 0 makes an unset user frame give error -30000. It ends set() before the new
        // ratios are queued, with m_restore still false.
        if (const CommandResult loaded = KernelParameters::LoadSetUserTool(value, -1, 0); !loaded) return loaded;
        break;
      case MoveOptionKind::Tool:
        if (const CommandResult loaded = KernelParameters::LoadSetUserTool(-1, value, 0); !loaded) return loaded;
        break;
      case MoveOptionKind::Cp: break;  // the CP reader's
    }
    RPC_LOG_INFO("parse {}={} success", key, value);
  }
  if (const CommandResult sent = setToAlgs(m_new); !sent) return sent;
  // Set only after the send, so back() restores nothing when set() failed anywhere earlier. A
  // frame already selected by User or Tool is not undone by back().
  m_restore = true;
  return CommandResult::done();
}

CommandResult PTPCommonSetBack::back() {
  if (!m_restore) {
    RPC_LOG_INFO("nothing to back .....   attention !");
    // Nothing was changed, so this succeeds without sending anything.
    return CommandResult::ok();
  }
  return setToAlgs(m_saved);
}

}  // namespace zelor::modules::rpcExecuteApis
