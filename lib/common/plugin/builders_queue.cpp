// Builders of the queued-execution control commands.
#include "lib/common/plugin/plugin_base.h"

// Every builder in this file uses an Immediate row, so none of them waits for room in the queue it
// controls.
Packet* PluginBase::alloc_GetQueuedCmdCurrentIndex() { return send(cmd::GetQueuedCmdCurrentIndex); }
Packet* PluginBase::alloc_SetQueuedCmdStartExec() { return send(cmd::SetQueuedCmdStartExec); }
Packet* PluginBase::alloc_SetQueuedCmdStopExec() { return send(cmd::SetQueuedCmdStopExec); }

Packet* PluginBase::alloc_SetQueuedCmdForceStopExec(bool force) {
  // The flag is one byte, 1 for force and 0 otherwise, and is sent unqueued.
  const std::uint8_t flag = force ? 1 : 0;
  return sendValue(cmd::SetQueuedCmdForceStopExec, 0, flag);
}

Packet* PluginBase::alloc_SetQueuedCmdHardStopExec() { return send(cmd::SetQueuedCmdHardStopExec); }
Packet* PluginBase::alloc_SetQueuedCmdClear() { return send(cmd::SetQueuedCmdClear); }
Packet* PluginBase::alloc_SetQueuedCmdStopClear() { return send(cmd::SetQueuedCmdStopClear); }
Packet* PluginBase::alloc_GetQueuedCmdLeftSpace() { return send(cmd::GetQueuedCmdLeftSpace); }
Packet* PluginBase::alloc_GetCmdAllDone() { return send(cmd::GetCmdAllDone); }
Packet* PluginBase::alloc_GetStopStatus() { return send(cmd::GetStopStatus); }
