#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "lib/common/ipc/robot_map.h"
#include "modules/rpc_api/api_log.h"
#include "modules/rpc_api/checks/arg_checks.h"
#include "modules/rpc_api/steps/frame_files_watch.h"
#include "modules/rpc_api/steps/kernel_parameters.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/command_steps.h"
#include "utils/json/settings_json.h"

// The kernel's user and tool frames and common parameters: read, restored,
// and frames of the project's tables selected at once.

namespace zelor::modules::rpcExecuteApis {

namespace {

// Process-local words of the status-memory accessor holding the current
// frame indices; both command ports write them.
constexpr int kCurrentUserWord = 4;
constexpr int kCurrentToolWord = 5;

void storeCurrentIndex(int word, std::uint32_t index) {
  std::atomic_ref<std::int32_t>(robotMap::instance().localWord(word))
      .store(static_cast<std::int32_t>(index), std::memory_order_relaxed);
}

// What identifies one version of a file: a save by rename changes the inode,
// one in place the size or the time.
struct FileStamp {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The frame files as last loaded, and whether that load may be trusted: a
// file's time has the clock's coarse step, so a write within that step after
// the load could keep the same stamp. Guarded by the project mutex.
struct FramesLoaded {
  FileStamp user;
  FileStamp tool;
  bool settled = false;
  // Loaded while the folder was watched: its events tell of every change.
  bool watched = false;
};

FramesLoaded& framesLoaded() {
  static FramesLoaded loaded;
  return loaded;
}

constexpr std::int64_t kSettledNs = 100'000'000;

}  // namespace

bool KernelParameters::frameOf(FrameKind kind, int index, tagCoordParamsFull& frame) {
  if (index < 0 || index >= kFrameCount) return false;
  const ProjectSettings project = projectSettings();
  std::lock_guard lock(project.mutex);
  const st_coord& entry = kind == FrameKind::User ? project.reader.userCoord[index] : project.reader.toolCoord[index];
  if (!entry.enable) return false;
  frame = {static_cast<std::uint32_t>(index), entry.params[0], entry.params[1], entry.params[2], entry.params[3]};
  return true;
}

// Parsing the two tables costs more than the pose read itself: they are read
// again only after a change of their files, whoever wrote them. Where the
// folder cannot be watched, unchanged stamps since a settled load stand in.
void KernelParameters::reloadFrames() {
  const ProjectSettings project = projectSettings();
  std::lock_guard lock(project.mutex);
  FramesLoaded& loaded = framesLoaded();
  // One per thread: the watch signals the thread that looks.
  static thread_local FrameFilesWatch watch(zelor::config::projectPath("settings/coordinate"),
                                            {"user.json", "tool.json"});
  const FrameFilesWatch::Look look = watch.look();
  if (look == FrameFilesWatch::Look::Unchanged && loaded.watched) return;
  const std::string userPath = zelor::config::projectPath("settings/coordinate/user.json");
  const std::string toolPath = zelor::config::projectPath("settings/coordinate/tool.json");
  if (look == FrameFilesWatch::Look::Unknown) {
    const FileStamp user = stampOf(userPath);
    const FileStamp tool = stampOf(toolPath);
    if (loaded.settled && user.found && tool.found && user == loaded.user && tool == loaded.tool) return;
    loaded.user = user;
    loaded.tool = tool;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    loaded.settled = now - user.modifiedNs > kSettledNs && now - tool.modifiedNs > kSettledNs;
  } else {
    // Stamps taken now would be stale by the time the watch is lost.
    loaded.settled = false;
  }
  loaded.watched = look != FrameFilesWatch::Look::Unknown;
  project.reader.st_coord_load();
}

void KernelParameters::setCurrentFrameIndex(FrameKind kind, std::uint32_t index) {
  storeCurrentIndex(kind == FrameKind::User ? kCurrentUserWord : kCurrentToolWord, index);
}

CommandResult KernelParameters::GetOldSpeedAndAccel(tagPTPCommonParams& params) {
  const Reply<tagPTPCommonParams> read = request<tagPTPCommonParams>(&PluginBase::alloc_GetPTPCommonParams);
  if (read) params = *read;
  return read;
}

CommandResult sendCommonRatios(const tagPTPCommonParams& params) {
  return request(&PluginBase::alloc_SetPTPCommonParams, &params, true);
}

CommandResult KernelParameters::GetOverAllUser(tagCoordParamsFull& frame) {
  const Reply<tagCoordParamsFull> read = request<tagCoordParamsFull>(&PluginBase::alloc_GetUserCoordParams);
  if (read) frame = *read;
  if (!read) RPC_LOG_INFO(" error ,pack is nullptr");
  return read;
}

CommandResult KernelParameters::GetOverAllTool(tagCoordParamsFull& frame) {
  const Reply<tagCoordParamsFull> read = request<tagCoordParamsFull>(&PluginBase::alloc_GetToolCoordParams);
  if (read) frame = *read;
  if (!read) RPC_LOG_INFO(" error ,pack is nullptr");
  return read;
}

CommandResult KernelParameters::RecoverAllUser(const tagCoordParamsFull& frame) {
  const CommandResult sent = sendOnly(request(&PluginBase::alloc_SetUserCoordParams, &frame, true),
                                      "alloc_SetUserCoordParams(tempUser, isQueue) error ,pack is nullptr");
  setCurrentFrameIndex(FrameKind::User, frame.index);
  RPC_LOG_INFO("{}", " tempUser->index { }");
  return sent;
}

CommandResult KernelParameters::RecoverAllTool(const tagCoordParamsFull& frame) {
  const CommandResult sent = sendOnly(request(&PluginBase::alloc_SetToolCoordParams, &frame, true),
                                      "alloc_SetToolCoordParams(tempTool, isQueue) error ,pack is nullptr");
  setCurrentFrameIndex(FrameKind::Tool, frame.index);
  return sent;
}

CommandResult KernelParameters::LoadSetUserTool(int user, int tool, std::uint8_t position) {
  tagCoordParamsFull frame{};
  if (user != -1) {
    // An index outside 0..9, below -1 too, is a frame that is not set.
    if (!frameOf(FrameKind::User, user, frame)) {
      RPC_LOG_INFO("user[{}] has not been set yet", user);
      return CommandResult::error(kOptionErrorBase - position);
    }
    RPC_LOG_INFO("user[{}], params:[{},{},{},{}]", user, frame.x, frame.y, frame.z, frame.r);
    if (const CommandResult sent = request(&PluginBase::alloc_SetUserCoordParams, &frame, false); !sent) return sent;
  }
  if (tool != -1) {
    if (!frameOf(FrameKind::Tool, tool, frame)) {
      RPC_LOG_INFO("tool[{}] has not been set yet", tool);
      return CommandResult::failed();
    }
    RPC_LOG_INFO("tool[{}], params:[{},{},{},{}]", tool, frame.x, frame.y, frame.z, frame.r);
    if (const CommandResult sent = request(&PluginBase::alloc_SetToolCoordParams, &frame, false); !sent) return sent;
  }
  return CommandResult::done();
}

}  // namespace zelor::modules::rpcExecuteApis
