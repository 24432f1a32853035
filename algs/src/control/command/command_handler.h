#pragma once

#include <cstdint>

#include "lib/common/protocol/command_ids.h"

struct tagSysParams;

// A command's handler, always called with gSysParams. On entry `len` is the
// request's parameter length; the handler writes its reply over `params`
// (2048 bytes) and sets `len`. Leaving `len` alone echoes the request.
// Returns 0 on success; a non-zero result is not reported to the sender.
using CommandHandlerFn = std::uint32_t(tagSysParams* sysParams, std::uint8_t rw, std::uint8_t* params,
                                      std::uint32_t& len, bool isQueued);
using CommandHandler = CommandHandlerFn*;

// What a row does with a request: answers a read, acts on a write, and on a
// queued write adds a queue entry (or a placeholder that keeps the index
// sequence). Each row states it so that the sender's table can be checked
// against the kernel's.
struct RowUse {
  bool read = false;
  bool write = false;
  bool queue = false;
};
inline constexpr RowUse kR{.read = true};
inline constexpr RowUse kW{.write = true};
inline constexpr RowUse kRW{.read = true, .write = true};
inline constexpr RowUse kQ{.queue = true};
inline constexpr RowUse kRQ{.read = true, .queue = true};
inline constexpr RowUse kWQ{.write = true, .queue = true};
inline constexpr RowUse kRWQ{.read = true, .write = true, .queue = true};

struct CommandRow {
  CommandId id;
  CommandHandler handler;
  RowUse use{};
};

// Source path the command module's information lines carry.
inline constexpr const char* kCommandSourcePath = "algs/src/common/command";
