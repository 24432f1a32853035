#pragma once

#include <cstdint>
#include <string>

namespace work_time {

// The work-time record reply: powerOnTime and servoEnableTime as days,
// hours, minutes and seconds.
std::string recordReply(std::int32_t powerOnSeconds, std::int32_t enabledSeconds);

}  // namespace work_time
