#pragma once

#include "lib/log/channels.h"
#include "lib/log/ombrel.h"

// The control program logs on channel 15, in the formatting library's brace syntax.
namespace module_log {
using namespace zelor::log;  // the levels
inline constexpr int kChannel = kChannel15;
}  // namespace module_log

// MODULE_LOG(kInfo, "text {}", value): one line under the caller's function and line.
#define MODULE_LOG(level, fmt, ...)                                                           \
  ::spdlog::ombrel::basicLog(::module_log::kChannel, __LINE__, __func__, ::module_log::level, \
                             fmt __VA_OPT__(, ) __VA_ARGS__)
