/*
 * Wraps msgrcv for the command queue. It tries a normal receive first, and on E2BIG makes a
 * second, non-waiting receive with MSG_NOERROR that truncates and removes the oversized message.
 */
#include "tools/tramlet/queue_read.h"

#include <sys/msg.h>

#include <cerrno>
#include <cstdio>

namespace tramlet_detail {

QueueRead readQueueMessage(int msqId, ExterAxisRTU::ExterAxisCmdMsg& msg, long type, int flags) {
  if (msgrcv(msqId, &msg, ExterAxisRTU::kCmdBodySize, type, flags) >= 0) return QueueRead::kMessage;
  if (errno != E2BIG) return QueueRead::kFailed;
  ExterAxisRTU::ExterAxisCmdMsg dropped{};
  // The drop uses its own buffer, so msg is not written on kDiscarded. If the message has gone in
  // the meantime, the result is kFailed.
  if (msgrcv(msqId, &dropped, ExterAxisRTU::kCmdBodySize, type, flags | IPC_NOWAIT | MSG_NOERROR) < 0) {
    return QueueRead::kFailed;
  }
  std::printf("discarded an oversized message of type %ld\n", dropped.mtype);
  return QueueRead::kDiscarded;
}

}  // namespace tramlet_detail
