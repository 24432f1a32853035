// How an interpreter ended, from its wait status to the channel-7 frame and
// back, and which ends count as failures.
#include "lib/common/router/lua_end.h"

#include <signal.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zelor::modules::router::DecodeEnd;
using zelor::modules::router::DescribeEnd;
using zelor::modules::router::EncodeEnd;
using zelor::modules::router::EndFromWaitStatus;
using zelor::modules::router::LuaEnd;
using zelor::modules::router::LuaEndFrame;
using zelor::modules::router::LuaEndKind;

// Wait statuses as the kernel builds them.
int exited(int status) { return (status & 0xff) << 8; }
// A signal death keeps the signal in the low seven bits with a zero high byte, so SIGKILL (9)
// gives status 9, while exited(1) gives 0x100.
int killedBy(int signal) { return signal & 0x7f; }

TEST(LuaEnd, TheWaitStatusTellsStopsFromFailures) {
  struct Row {
    const char* what;
    int waitStatus;
    LuaEndKind kind;
    std::int32_t value;
    bool failed;
    const char* text;
  };
  // Per the table, exit 0 and the stop signals SIGTERM and SIGUSR1 are not failures, while any
  // nonzero exit status and any other signal are.
  const Row rows[] = {
      {"own end", exited(0), LuaEndKind::kNormal, 0, false, "a normal end"},
      {"Lua error", exited(1), LuaEndKind::kExitStatus, 1, true, "status 1"},
      {"status 255", exited(255), LuaEndKind::kExitStatus, 255, true, "status 255"},
      {"kill -9", killedBy(SIGKILL), LuaEndKind::kSignal, SIGKILL, true, "signal 9 (SIGKILL)"},
      {"crash", killedBy(SIGSEGV), LuaEndKind::kSignal, SIGSEGV, true, "signal 11 (SIGSEGV)"},
      {"StopScript", killedBy(SIGTERM), LuaEndKind::kStopped, SIGTERM, false, "a stop, signal 15 (SIGTERM)"},
      {"router stop", killedBy(SIGUSR1), LuaEndKind::kStopped, SIGUSR1, false, "a stop, signal 10 (SIGUSR1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const LuaEnd end = EndFromWaitStatus(row.waitStatus);
    EXPECT_EQ(end.kind, row.kind);
    EXPECT_EQ(end.value, row.value);
    EXPECT_EQ(end.failed(), row.failed);
    EXPECT_EQ(DescribeEnd(end), row.text);

    // Through channel 7: the status byte reads stopped, the end comes back.
    const LuaEndFrame frame = EncodeEnd(end);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&frame);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x06);
    EXPECT_EQ(bytes[2], 0x00);
    // Decoding exactly sizeof frame bytes must give back the same kind and value for every row.
    const LuaEnd back = DecodeEnd(bytes, sizeof frame);
    EXPECT_EQ(back.kind, end.kind);
    EXPECT_EQ(back.value, end.value);
  }
}

TEST(LuaEnd, FramesWithoutAValidEndReadAsUnknown) {
  struct Row {
    const char* what;
    std::vector<std::uint8_t> frame;
  };
  // The last five rows carry kind 4 and value 9 in little-endian order, each breaking one rule:
  // running status, kind 0 or 5, declared length 1, or a payload cut to five bytes.
  const Row rows[] = {
      {"status only, stopped", {0x00, 0x01, 0x00}},
      {"status only, running", {0x00, 0x01, 0x01}},
      {"running with an end", {0x00, 0x06, 0x01, 0x04, 0x09, 0x00, 0x00, 0x00}},
      {"kind 0", {0x00, 0x06, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00}},
      {"kind beyond the last", {0x00, 0x06, 0x00, 0x05, 0x09, 0x00, 0x00, 0x00}},
      {"short length field", {0x00, 0x01, 0x00, 0x04, 0x09, 0x00, 0x00, 0x00}},
      {"cut frame", {0x00, 0x06, 0x00, 0x04, 0x09}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const LuaEnd end = DecodeEnd(row.frame.data(), row.frame.size());
    EXPECT_EQ(end.kind, LuaEndKind::kUnknown);
    // kUnknown never counts as a failure, so an unreadable frame is never reported as a failed
    // run.
    EXPECT_FALSE(end.failed());
  }
  // A null buffer with a nonzero size is also read as kUnknown.
  EXPECT_EQ(DecodeEnd(nullptr, 8).kind, LuaEndKind::kUnknown);
}

}  // namespace
