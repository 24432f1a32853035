/*
 * Turns an interpreter's wait status into an end kind and value, converts that end to and from the
 * 8-byte channel-7 frame, and words it for logs. EncodeEnd writes what DecodeEnd checks: a
 * big-endian length of 6, a running byte of 0, a kind from 1 to 4, then the value as 32
 * little-endian bits.
 */
#include "lib/common/router/lua_end.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

namespace zelor::modules::router {

namespace {

// The length field's value: the 8-byte frame minus its 2-byte prefix, so 6.
constexpr std::uint16_t kEndPayload = sizeof(LuaEndFrame) - 2;

}  // namespace

LuaEnd EndFromWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    const int status = WEXITSTATUS(waitStatus);
    return status == 0 ? LuaEnd{LuaEndKind::kNormal, 0} : LuaEnd{LuaEndKind::kExitStatus, status};
  }
  if (WIFSIGNALED(waitStatus)) {
    const int signal = WTERMSIG(waitStatus);
    if (signal == SIGTERM || signal == SIGUSR1) return LuaEnd{LuaEndKind::kStopped, signal};
    return LuaEnd{LuaEndKind::kSignal, signal};
  }
  // A stopped or continued child gives kUnknown with value 0.
  return LuaEnd{};
}

LuaEndFrame EncodeEnd(const LuaEnd& end) {
  LuaEndFrame frame{};
  frame.length[0] = static_cast<std::uint8_t>(kEndPayload >> 8);
  frame.length[1] = static_cast<std::uint8_t>(kEndPayload & 0xFF);
  frame.running = 0;
  frame.kind = static_cast<std::uint8_t>(end.kind);
  const auto value = static_cast<std::uint32_t>(end.value);
  // Two's complement bytes, lowest first: value -1 goes out as FF FF FF FF, status 3 as 03 00 00
  // 00.
  for (int i = 0; i < 4; ++i) frame.value[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return frame;
}

LuaEnd DecodeEnd(const std::uint8_t* frame, std::size_t length) {
  if (frame == nullptr || length < sizeof(LuaEndFrame)) return {};
  LuaEndFrame f{};
  memcpy(&f, frame, sizeof f);
  // A 3-byte status-only frame has already failed the size check; a running byte other than 0
  // fails here.
  if (((f.length[0] << 8) | f.length[1]) < kEndPayload || f.running != 0) return {};
  if (f.kind < static_cast<std::uint8_t>(LuaEndKind::kNormal) ||
      f.kind > static_cast<std::uint8_t>(LuaEndKind::kSignal))
    return {};
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{f.value[i]} << (8 * i);
  return LuaEnd{static_cast<LuaEndKind>(f.kind), static_cast<std::int32_t>(value)};
}

std::string DescribeEnd(const LuaEnd& end) {
  switch (end.kind) {
    case LuaEndKind::kNormal:
      return "a normal end";
    case LuaEndKind::kStopped:
    case LuaEndKind::kSignal: {
      // Null when the number has no abbreviation; the text is then the number alone.
      const char* abbrev = sigabbrev_np(end.value);
      std::string text = "signal " + std::to_string(end.value);
      if (abbrev != nullptr) text += std::string(" (SIG") + abbrev + ")";
      return end.kind == LuaEndKind::kStopped ? "a stop, " + text : text;
    }
    case LuaEndKind::kExitStatus:
      return "status " + std::to_string(end.value);
    case LuaEndKind::kUnknown:
      break;
  }
  return "an unknown end";
}

}  // namespace zelor::modules::router
