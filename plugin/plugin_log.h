#pragma once

#include "lib/log/channels.h"
#include "lib/log/ombrel.h"

// The script plug-in logs on channels 13 to 15, in the formatting library's brace syntax.
// CH15(kInfo, "text {}", value): one line on channel 15 under the caller's function and line.
#define CH13(level, ...) \
  ::spdlog::ombrel::basicLog(::zelor::log::kChannel13, __LINE__, __func__, ::zelor::log::level, __VA_ARGS__)
#define CH14(level, ...) \
  ::spdlog::ombrel::basicLog(::zelor::log::kChannel14, __LINE__, __func__, ::zelor::log::level, __VA_ARGS__)
#define CH15(level, ...) \
  ::spdlog::ombrel::basicLog(::zelor::log::kChannel15, __LINE__, __func__, ::zelor::log::level, __VA_ARGS__)
