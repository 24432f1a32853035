#include "svr/quillon/subProcess/data/routes/settings/work_time_record.h"

#include <fmt/format.h>

namespace work_time {

std::string recordReply(std::int32_t powerOnSeconds, std::int32_t enabledSeconds) {
  const auto p = powerOnSeconds;
  const auto s = enabledSeconds;
  return fmt::format(
      "{{\"powerOnTime\":{{\"days\":{},\"hour\":{},\"min\":{},\"sec\":{} }},"
      "\"servoEnableTime\":{{\"days\":{},\"hour\":{},\"min\":{},\"sec\":{}}}}}",
      p / 86400, p % 86400 / 3600, p % 86400 % 3600 / 60, p % 86400 % 3600 % 60, s / 86400, s % 86400 / 3600,
      s % 86400 % 3600 / 60, s % 86400 % 3600 % 60);
}

}  // namespace work_time
