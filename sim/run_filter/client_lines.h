#pragma once

#include <string_view>

namespace zelor::sim {

// Whether a line of the controller's output says that a client of one of its
// ports came or went, in the servers' own words (the text ports, the feedback
// ports, the app protocol, Modbus TCP, the kernel log, the cameras).
bool MarksClient(std::string_view text);

}  // namespace zelor::sim
