// The plug-in's side of the request channel: packets out, replies back, room
// in the kernel's command queue, and the bookkeeping of queued script lines.

#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <lua.hpp>

#include "lib/common/ipc/semlib.h"
#include "lib/log/line_log.h"
#include "plugin/debug_info.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_lua.h"

using namespace std::chrono_literals;

namespace {

// A reported free space above this is not believed.
constexpr std::int32_t kMaxQueueSpace = 64;
// A wait for the channel's lock looks this often whether the process ends.
constexpr int kChannelSliceMs = 50;

// How long a lock seen held by an ended program must stay so before it is
// taken back: a server between taking a request and freeing the lock is past
// that step long before.
constexpr auto kDeadHolderRecheck = std::chrono::milliseconds(100);

// The lock taken, no request waiting, and the last process that stepped the
// lock has ended: it took the lock and ended before it handed its request
// over, so nobody will give the lock back.
bool lockHeldByTheEnded(int semid, const zelor::common::ipc::semlib_channel& channel) {
  if (semctl(semid, channel.waitSem, GETVAL) != 0 || semctl(semid, channel.signalSem, GETVAL) != 0) return false;
  const int holder = semctl(semid, channel.waitSem, GETPID);
  return holder > 0 && holder != getpid() && kill(holder, 0) != 0 && errno == ESRCH;
}

template <typename T>
T replyValue(const Packet* reply) {
  T value;
  std::memcpy(&value, reply->params, sizeof value);
  return value;
}

}  // namespace

void pluginLua::recoverChannel() {
  const zelor::common::ipc::semlib_channel& channel = m_channels.entry[0];
  const zelor::common::ipc::semlib_channel& own = m_channels.entry[m_client];
  if (lockHeldByTheEnded(m_semid, channel)) {
    std::this_thread::sleep_for(kDeadHolderRecheck);
    if (lockHeldByTheEnded(m_semid, channel) && semctl(m_semid, channel.waitSem, SETVAL, 1) == 0)
      ZLOG_WARN("request channel: the lock of an ended program given back");
  }
  if (semctl(m_semid, own.signalSem, GETVAL) > 0 && semctl(m_semid, own.signalSem, SETVAL, 0) == 0)
    ZLOG_WARN("request channel: a reply an earlier program left unread dropped");
}

bool pluginLua::takeChannelLock(int n) {
  for (;;) {
    if (dsem_p_timed(m_semid, n, kChannelSliceMs) == 0) return true;
    // Any other failure is handled as the plain wait handles it.
    if (errno != EAGAIN && errno != EINTR) return dsem_p(m_semid, n) == 0;
    if (m_stopMonitors.load()) return false;
  }
}

int pluginLua::processTranslate(Packet* packet) {
  std::lock_guard lock(m_channelMutex);
  PluginBase::processTranslate(packet);

  const zelor::common::ipc::semlib_channel& channel = m_channels.entry[0];
  const zelor::common::ipc::semlib_channel& own = m_channels.entry[m_client];
  std::memset(&m_request, 0, sizeof m_request);
  m_request.client = static_cast<std::uint8_t>(m_client);
  m_request.status = 0;
  m_request.commandId = packet->cmdId;
  m_request.length = static_cast<std::uint16_t>(packet->frameBytes());
  const std::size_t bytes =
      std::min<std::size_t>(static_cast<std::size_t>(packet->packetBytes()), sizeof m_request.packet);
  std::memcpy(m_request.packet, packet, bytes);

  auto* base = reinterpret_cast<unsigned char*>(m_shm);
  // A monitor's request not yet sent when the process ends is dropped. One
  // sent is waited for: a reply left behind would be taken by the next
  // program of this client as the answer to its own first request.
  do {
    if (!takeChannelLock(channel.waitSem)) return 0;
    std::memcpy(base + channel.offset, &m_request, sizeof m_request);
    dsem_v(m_semid, channel.signalSem);
    dsem_p(m_semid, own.signalSem);
    std::memcpy(&m_reply, base + own.offset, sizeof m_reply);
    if (m_reply.status == 1 && m_stopMonitors.load()) return 0;
  } while (m_reply.status == 1);

  // The reply's length comes from the other side; the packet holds no more.
  const std::size_t replyBytes = std::min<std::size_t>(m_reply.length, sizeof(Packet));
  std::memcpy(packet, m_reply.packet, replyBytes);
  return 1;
}

void pluginLua::checkQueueBuffer(bool queued, int need) {
  if (!queued) return;
  std::lock_guard lock(m_queueMutex);
  std::int32_t space = m_queueSpace;
  bool ask = space < need;
  while (true) {
    if (ask) {
      if (Packet* reply = alloc_GetQueuedCmdLeftSpace()) {
        space = static_cast<std::int32_t>(replyValue<std::uint32_t>(reply));
        freePluginPacket(reply);
      }
    }
    if (space > kMaxQueueSpace) {
      space = 1;
      std::this_thread::sleep_for(1s);
      ask = true;
      continue;
    }
    if (space < need) {
      std::this_thread::sleep_for(300ms);
      ask = true;
      continue;
    }
    break;
  }
  m_queueSpace = space - 1;
}

void pluginLua::waitCmdDone(int wait, const std::uint64_t& index) {
  if (wait == 0) return;
  while (true) {
    if (Packet* reply = alloc_GetQueuedCmdCurrentIndex()) {
      const auto current = replyValue<std::uint64_t>(reply);
      freePluginPacket(reply);
      if (current >= index) break;
    }
    CH15(kInfo, "sync ...");
    std::this_thread::sleep_for(50ms);
  }
  ZLOG_DEBUG(" *** [%s], Cmd is Done ***", "waitCmdDone");
}

void pluginLua::relateQueueIndex(lua_State* L, std::uint64_t index) {
  int line = 0;
  char position[kPositionTextSize];
  getDebugInfo(L, line, position, sizeof position);
  char key[24];
  if (index != 0)
    std::snprintf(key, sizeof key, "%llu", static_cast<unsigned long long>(index - 1));
  else
    std::snprintf(key, sizeof key, "%d", line);
  {
    std::lock_guard lock(m_debugMapMutex);
    m_debugMap[key] = position;
  }
  if (index == 0) sendReport(m_udpRunCursor, position, std::strlen(position));
}

unsigned long long pluginLua::waitAllCmdDone(const char* logText) {
  unsigned long long count = 0;
  while (true) {
    ++count;
    if (logText != nullptr) CH14(kInfo, "{}", logText);
    if (Packet* reply = alloc_GetCmdAllDone()) {
      const std::uint8_t done = reply->params[0];
      freePluginPacket(reply);
      if (done != 0) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  return count;
}

void pluginLua::waitSyncDone() {
  waitAllCmdDone();
  std::printf("[%s], all cmd done.\n", "plugin_sync");
  // Without the print monitor nothing would ever empty the queue.
  while (monitorsRunning() && m_printQueue.getSize() > 0) std::this_thread::sleep_for(50ms);
  std::printf("%s, all print done.\n", "plugin_sync");
}
