#pragma once

// How a Lua interpreter ended, as the control program's router tells the data
// server on channel 7 together with the run status 0.
//
// Channel 7 frames:
//   [00 01][running]                      run status only (running, or an end
//                                         whose kind is not known)
//   [00 06][00][kind][value, i32 LE]      an end the router saw happen
// A reader that only takes the status byte at offset 2 reads both alike.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelor::modules::router {

enum class LuaEndKind : std::uint8_t {
  kUnknown = 0,     // not seen (another process's child, or no end report)
  kNormal = 1,      // exit status 0
  kStopped = 2,     // ended by a stop signal of the controller
  kExitStatus = 3,  // non-zero exit status; value = the status
  kSignal = 4,      // killed by another signal; value = the signal number
};

struct LuaEnd {
  LuaEndKind kind = LuaEndKind::kUnknown;
  std::int32_t value = 0;

  // Ended by a signal or an error status the controller did not ask for.
  bool failed() const { return kind == LuaEndKind::kExitStatus || kind == LuaEndKind::kSignal; }
};

// The end frame of channel 7 (length prefix included).
struct LuaEndFrame {
  std::uint8_t length[2];
  std::uint8_t running;
  std::uint8_t kind;
  std::uint8_t value[4];
};
static_assert(sizeof(LuaEndFrame) == 8);
static_assert(offsetof(LuaEndFrame, running) == 2);
static_assert(offsetof(LuaEndFrame, kind) == 3);
static_assert(offsetof(LuaEndFrame, value) == 4);

// The end a wait status tells. SIGTERM (the text command StopScript) and
// SIGUSR1 (the router's stop, the power-loss stop) are the controller's own
// stop signals.
LuaEnd EndFromWaitStatus(int waitStatus);

// The frame for end (running 0).
LuaEndFrame EncodeEnd(const LuaEnd& end);

// The end carried by a channel-7 frame of length bytes (prefix included);
// kUnknown for a status-only frame or one that does not hold a valid end.
LuaEnd DecodeEnd(const std::uint8_t* frame, std::size_t length);

// "signal 9 (SIGKILL)", "status 1", "a normal end", "a stop", "an unknown end".
std::string DescribeEnd(const LuaEnd& end);

}  // namespace zelor::modules::router
