#pragma once

#include <sys/types.h>

#include <chrono>

#include "lib/common/protocol/queue_message.h"

namespace interface {

// One blocking receive of a message of `type` (0: any) from queue msq that
// gives up at deadline: the calling thread sleeps in the kernel until the
// message comes, and a timer of its own interrupts the receive at the
// deadline. A message longer than the body is cut. The received size, or -1
// with errno (EAGAIN when the deadline passed first).
ssize_t receiveUntil(int msq, QueueMessage& message, long type, std::chrono::steady_clock::time_point deadline);

}  // namespace interface
