#pragma once

#include <cstdint>

namespace zelor::modules::rpcExecuteApis {

// What a pause of the queue (id 241) came to. The kernel answers a pause it
// refuses as it answers one it takes: while a conveyor is tracked or
// configured it stops the tracking and raises alarm 106 instead, and its
// queue does not stay paused.
enum class PauseOutcome : std::uint8_t {
  kTaken,            // the queue stands, what it held runs on at a start
  kConveyorRefused,  // alarm 106: the tracking stopped, nothing paused
};

// The outcome of the pause whose reply just came: alarm 106 in the kernel's
// alarm map. Read under the same command hold as the pause.
PauseOutcome pauseOutcome();

// Until the records written after `after` (record clock) show the queue
// standing, or an alarm: a RobotMode() or a move after the answer reads the
// pause. Bounded; a record that never shows it is logged.
void awaitPauseShown(std::uint64_t after);

}  // namespace zelor::modules::rpcExecuteApis
