#pragma once

#include <cstdint>
#include <string>

#include "lib/common/protocol/command_records.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// The kernel's common parameters and its user and tool frames, read, queued
// back, and frames of the project's tables selected at once.
struct KernelParameters {
  // The kernel's common parameters (id 83); failed when none came back.
  static CommandResult GetOldSpeedAndAccel(tagPTPCommonParams& params);
  // The kernel's current user / tool frame (ids 250 / 251).
  static CommandResult GetOverAllUser(tagCoordParamsFull& frame);
  static CommandResult GetOverAllTool(tagCoordParamsFull& frame);
  // Queues the frame and makes its index the current one; failed when the
  // frame packet got no reply (the index is set all the same).
  static CommandResult RecoverAllUser(const tagCoordParamsFull& frame);
  static CommandResult RecoverAllTool(const tagCoordParamsFull& frame);
  // Selects the stored user and / or tool frame at once (-1: leave it):
  // done ("0,{},"), error -(30000 + position) for a user frame that is not
  // set, failed for a tool frame that is not set or a packet without reply.
  static CommandResult LoadSetUserTool(int user, int tool, std::uint8_t position);

  // The project's frame tables, shared by both command ports.
  enum class FrameKind { User, Tool };
  // The stored frame of the index; false when it is not 0..9 or not set.
  static bool frameOf(FrameKind kind, int index, tagCoordParamsFull& frame);
  static void reloadFrames();
  static void setCurrentFrameIndex(FrameKind kind, std::uint32_t index);
};

// Queues the common parameters (id 83 write): the one send of the common
// ratios. Failed ("-1,{},") when no reply came; the caller logs it.
CommandResult sendCommonRatios(const tagPTPCommonParams& params);

}  // namespace zelor::modules::rpcExecuteApis
