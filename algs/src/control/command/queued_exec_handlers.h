#pragma once

// Start, pause, stop and clear of queued execution, and where it stands. None
// of these is ever queued; read and write are treated alike.

#include "algs/src/control/command/command_handler.h"

CommandHandlerFn OnGetAllcmdDone;               // 27
CommandHandlerFn OnGetStopStatus;               // 28
CommandHandlerFn OnQueuedCmdStartExec;          // 240
CommandHandlerFn OnQueuedCmdStopExec;           // 241
CommandHandlerFn OnQueuedCmdForceStopExec;      // 242
CommandHandlerFn OnQueuedCmdClear;              // 245
CommandHandlerFn OnQueuedCmdCurrentIndex;       // 246
CommandHandlerFn OnQueuedCmdLeftSpace;          // 247
CommandHandlerFn OnQueuedCmdStopClearExec;      // 248
CommandHandlerFn OnQueuedCmdHardStopClearExec;  // 249

// The start itself, once no stop is in progress: nothing while an alarm of
// index 8 or more is raised or a motion is still finishing.
void QueuedCmdStart(tagSysParams* sysParams);

// Once a cycle: runs the start that came during a stop, when that stop has
// ended.
void StartAfterStop();
