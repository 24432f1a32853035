#pragma once

#include "lib/log/channels.h"
#include "lib/log/ombrel.h"

// The data server logs its brace-format lines on channel 15.
namespace data_log {
using namespace zelor::log;  // the levels
inline constexpr int kChannel = kChannel15;
}  // namespace data_log

#define DATA_LOG(level, fmt, ...)                                                                   \
  ::spdlog::ombrel::basicLog(::data_log::kChannel, __LINE__, __func__, ::data_log::level, fmt __VA_OPT__(, ) \
                                 __VA_ARGS__)
