#pragma once

// Selectors and levels for spdlog::ombrel::basicLog. A process's own log
// header picks its channel from these; the numbers are the queues' and the
// loggers' own, so they are written here once.
namespace zelor::log {

// The single channel n, as basicLog's selector takes it.
inline constexpr int kChannel13 = ~13;
inline constexpr int kChannel14 = ~14;
inline constexpr int kChannel15 = ~15;

// trace..error, as basicLog's level takes them.
inline constexpr int kTrace = 0;
inline constexpr int kDebug = 1;
inline constexpr int kInfo = 2;
inline constexpr int kWarn = 3;
inline constexpr int kError = 4;

}  // namespace zelor::log
