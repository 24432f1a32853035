// The script plug-in's inputs from the data server: the replies it reads on
// its request channel (status, id, length and packet bytes, as a data server
// could leave them in its reply area) and the current tool and user of the
// status memory. A script line picked by the input runs in a fresh Lua state
// with the plug-in's functions; a stand-in for the data server's end of the
// channel answers its requests, in order, with the input's replies.
// Input: [line][tool][user] then replies [u16 LE size][size bytes laid over
// the reply frame from its status byte].
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/ipc/semlib.h"
#include "lib/common/protocol/packet.h"
#include "plugin/plugin_lua.h"
#include "fuzz/support/input_sleeps.h"

extern "C" int luaopen_libquillonPlugin(lua_State* L);

namespace {

namespace ipc = zelor::common::ipc;

// Lines whose functions read what the reply carries. (GetLatchPos polls
// every 500 ms until its reply says valid, and Systime waits as Sync does:
// left out to keep each input short.)
const char* const kLines[] = {
    "return GetAngle()",
    "return GetPose()",
    "return GetPose(1, 2)",
    "return DI(3)",
    "return GetQueuedCmdCurrentIndex()",
    "Sync()",
    "MoveJ({joint = {1, 2, 3, 4}}, {SYNC = 1})",
    "Move({coordinate = {1, 2, 3, 4}}, 'CP=50 Speed=30')",
    "Go({coordinate = {100, 0, 50, 0}})",
    "RJ({joint = {1, 2, 3, 4}}, {0, 0, 0, 0})",
    "return RP({coordinate = {1, 2, 3, 4}}, {1, 0, 0, 0})",
    "MoveExtraJ(20, {SYNC = 1, SpeedE = 40})",
    "SyncExter()",
    "SpeedE(50)",
    "return GetCnvObject(0, 7)",
    "return CnvVison(0)",
    "return CreatePoint({1, 2, 3, 4})",
    "return CreatePointJoint({1, 2, 3, 4})",
    "return CalcUser(1, 1, {0, 0, 0, 0})",
    "return CalcTool(1, 1, {0, 0, 0, 0})",
    "ECPSet(1, 1)",
};
constexpr std::size_t kLineCount = sizeof kLines / sizeof kLines[0];

constexpr std::uint16_t kLeftSpace = 247;
constexpr std::uint16_t kExterAxis = 225;
// Fuzzed replies per input: each holds a polling wait at most one round
// (50 ms).
constexpr int kMaxReplies = 6;
// Refused replies per input: the plug-in sends a refused request again.
constexpr int kMaxRefusals = 3;

// The data server's end of the channel.
class StandIn {
 public:
  StandIn() : semid_(init_semlib(&shm_)) {
    worker_ = std::thread([this] { serve(); });
  }

  void load(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    replies_.clear();
    refusals_ = 0;
    std::size_t at = 0;
    while (at + 2 <= size && replies_.size() < kMaxReplies) {
      const std::size_t n = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
      replies_.emplace_back(data + at + 2, data + at + 2 + n);
      at += 2 + n;
    }
    next_ = 0;
  }

 private:
  void serve() {
    for (;;) {
      if (dsem_p_timed(semid_, ipc::kSemlibRequestSem, 100) != 0) continue;
      semlib_frame request;
      std::memcpy(&request, &shm_->request, sizeof request);
      dsem_v(semid_, ipc::kSemlibLockSem);
      if (request.client < 1 || request.client > ipc::kSemlibClientCount) continue;
      semlib_frame reply = answer(request);
      reply.client = request.client;
      std::memcpy(reinterpret_cast<std::uint8_t*>(shm_) + ipc::semlibReplyOffset(request.client), &reply,
                  sizeof reply);
      dsem_v(semid_, ipc::semlibReplySem(request.client));
    }
  }

  semlib_frame answer(const semlib_frame& request) {
    std::lock_guard lock(mutex_);
    semlib_frame reply{};
    // The queue's room is always answered plainly: the plug-in keeps it
    // between calls, and an input must behave the same on its own.
    if (request.commandId != kLeftSpace && next_ < replies_.size()) {
      const std::vector<std::uint8_t>& bytes = replies_[next_++];
      if (!bytes.empty())
        std::memcpy(reinterpret_cast<std::uint8_t*>(&reply) + 1, bytes.data(), std::min(bytes.size(), sizeof reply - 1));
      if (reply.status == 1 && ++refusals_ > kMaxRefusals) reply.status = 0;
      return reply;
    }
    // Past the input: a reply that ends every wait (index and done flags
    // high, the slide axis' index read in its length with status 0).
    Packet packet{};
    packet.header[0] = packet.header[1] = kPacketHeaderByte;
    packet.cmdId = request.commandId;
    packet.ctrl = request.packet[6];
    packet.length = 10;
    if (request.commandId == kLeftSpace) {
      const std::uint32_t space = 10;
      std::memcpy(packet.params, &space, sizeof space);
    } else {
      std::memset(packet.params, 0xFF, request.commandId == kExterAxis ? 4 : 8);
    }
    reply.commandId = request.commandId;
    reply.length = static_cast<std::uint16_t>(packet.length + 6);
    std::memcpy(reply.packet, &packet, std::min(sizeof packet, sizeof reply.packet));
    return reply;
  }

  semlib_shm* shm_ = nullptr;
  int semid_ = -1;
  std::thread worker_;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> replies_;
  std::size_t next_ = 0;
  int refusals_ = 0;
};

StandIn* gStandIn = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  gStandIn = new StandIn();
  pluginLua::instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const zelor::fuzz::InputSleeps sleeps;
  gStandIn->load(data + 3, size - 3);
  robotMap& map = robotMap::instance();
  map.storeWord(robot_map::kCurrentTool, static_cast<std::int8_t>(data[1]));
  map.storeWord(robot_map::kCurrentUser, static_cast<std::int8_t>(data[2]));

  // What earlier replies left behind stays out of this input.
  pluginLua& plugin = pluginLua::instance();
  std::memset(plugin.m_pose, 0, sizeof plugin.m_pose);
  std::memset(plugin.m_poseArm, 0, sizeof plugin.m_poseArm);
  {
    std::lock_guard lock(pluginLua::m_debugMapMutex);
    pluginLua::m_debugMap.clear();
  }

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaopen_libquillonPlugin(L);
  lua_setglobal(L, "plugin");
  if (luaL_dostring(L, "for k, v in pairs(plugin) do _G[k] = v end") != LUA_OK) std::abort();
  // A script error is an answer; only a crash, a report or a hang is a finding.
  luaL_dostring(L, kLines[data[0] % kLineCount]);
  lua_close(L);
  return 0;
}
