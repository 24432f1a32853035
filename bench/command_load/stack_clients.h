#pragma once

// One-shot clients of the running stack, shared by the load run and the soak:
// a 30004 packet, a text command, the arm's rest.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "lib/common/ipc/real_time_data.h"

namespace zelor::bench {

inline constexpr std::size_t kPoseOffset = offsetof(RealTimeData_t, ActualPose);
inline constexpr std::size_t kJointsOffset = offsetof(RealTimeData_t, QActual);

// One whole 30004 packet read on a connection of its own; empty when none
// comes in time.
std::vector<unsigned char> onePacket30004(std::chrono::milliseconds timeout);

// One command on a connection of its own: its reply, or "" after the time-out.
std::string commandOnce(int port, const std::string& line, std::chrono::milliseconds timeout);

// True once the joints read the same in packets 300 ms apart.
bool waitForStillArm(std::chrono::milliseconds timeout);

}  // namespace zelor::bench
