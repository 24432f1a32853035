#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/network/listen_address.h"
#include "modules/remote_control/remote_ctl.h"
#include "svr/quillon/modbus/modbus_frame_writes.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/modbus/table_cells.h"

namespace {

constexpr int kBacklog = 5;
// A slave never waits for a response: libmodbus uses the response time-out
// only as its pause before flushing a request it refuses (unknown function,
// count out of range). The one server thread serves every master, so the
// pause of its 0.5 s default would hold them all up.
constexpr std::uint32_t kRefusalPauseUs = 1000;

int msUntil(ModbusSrv::Clock::time_point now, ModbusSrv::Clock::time_point then) {
  if (then <= now) return 0;
  // Rounded up, so that the wake-up is never early.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(then - now).count());
}

// The table set whose arrays are the status memory's windows.
modbus_mapping_t* mapWindows() {
  modbus_mapping_t* m = modbus_mapping_new(ModbusSrv::kTcpTableEntries, ModbusSrv::kTcpTableEntries,
                                           ModbusSrv::kTcpTableEntries, ModbusSrv::kTcpTableEntries);
  if (m == nullptr) return nullptr;
  char* base = robotMap::instance().entry();
  std::free(m->tab_bits);
  std::free(m->tab_input_bits);
  std::free(m->tab_input_registers);
  std::free(m->tab_registers);
  m->tab_bits = reinterpret_cast<std::uint8_t*>(base + robot_map::kCoils);
  m->tab_input_bits = reinterpret_cast<std::uint8_t*>(base + robot_map::kDiscreteInputs);
  m->tab_input_registers = reinterpret_cast<std::uint16_t*>(base + robot_map::kInputRegisters);
  m->tab_registers = reinterpret_cast<std::uint16_t*>(base + robot_map::kHoldingRegisters);
  return m;
}

}  // namespace

void ModbusSrv::tcpServerProcess() {
  tcpCtx_ = modbus_new_tcp(zelor::common::network::listenAddress().c_str(), kTcpPort);
  if (tcpCtx_ != nullptr) modbus_set_response_timeout(tcpCtx_, 0, kRefusalPauseUs);
  modbus_mapping_t* mapping = tcpCtx_ != nullptr ? mapWindows() : nullptr;
  if (mapping == nullptr) {
    std::fprintf(stderr, "Failed to allocate the mapping: %s\n", modbus_strerror(errno));
    if (tcpCtx_ != nullptr) modbus_free(tcpCtx_);
    tcpCtx_ = nullptr;
    return;
  }
  tcpTables_.store(mapping, std::memory_order_release);

  listenFd_ = modbus_tcp_listen(tcpCtx_, kBacklog);
  if (listenFd_ == -1) {
    std::fprintf(stderr, "Unable to listen TCP connection\n");
    tcpTables_.store(nullptr, std::memory_order_release);
    std::free(mapping);  // the record only: its arrays are shared memory
    modbus_free(tcpCtx_);
    tcpCtx_ = nullptr;
    return;
  }

  // One poll thread serves every master. Each connection gathers its frame
  // in its own buffer from whatever bytes are there, so a master that sends
  // slowly never holds the thread; one that leaves a frame unfinished past
  // the frame deadline is closed. Replies never block either: the sockets
  // are non-blocking, and a master that does not read them is closed once
  // they no longer fit. A master silent past the idle limit is closed.
  struct Master {
    int fd;
    std::uint64_t id;
    std::uint8_t frame[MODBUS_TCP_MAX_ADU_LENGTH];
    std::size_t have;
    Clock::time_point started;
    Clock::time_point heard;
  };
  std::vector<Master> masters;
  masters.reserve(kMaxMasters);
  Clock::time_point listenPausedUntil{};
  std::vector<pollfd> fds;
  while (!stopping_.load()) {
    const auto now = Clock::now();
    const bool listening = now >= listenPausedUntil;
    fds.clear();
    fds.push_back({listening ? listenFd_ : -1, POLLIN, 0});
    fds.push_back({stopEvent_, POLLIN, 0});
    int timeoutMs = listening ? -1 : msUntil(now, listenPausedUntil);
    for (const Master& m : masters) {
      fds.push_back({m.fd, POLLIN, 0});
      // A whole frame held from the last turn is answered without waiting.
      const int left = holdsWholeFrame(m.frame, m.have)
                           ? 0
                           : msUntil(now, m.have > 0 ? m.started + kFrameDeadline : m.heard + kIdleLimit);
      timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
    }
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
      if (errno == EINTR) continue;
      std::perror("Server select() failure.");
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) break;
    // A descriptor closed under the server is what select reports as EBADF.
    if (std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return (p.revents & POLLNVAL) != 0; })) {
      // Such a number is no longer the server's to close: it may already
      // name another descriptor of the process.
      if ((fds[0].revents & POLLNVAL) != 0) listenFd_ = -1;
      for (std::size_t i = 0; i < masters.size(); ++i) {
        if ((fds[i + 2].revents & POLLNVAL) != 0) masters[i].fd = -1;
      }
      errno = EBADF;
      std::perror("Server select() failure.");
      break;
    }

    // Masters first: their slots are stable until the sweep below.
    for (std::size_t i = 0; i < masters.size(); ++i) {
      Master& m = masters[i];
      const short events = fds[i + 2].revents;
      bool drop = false;
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 || holdsWholeFrame(m.frame, m.have)) {
        const long got = receiveFrames(m.fd, m.id, m.frame, m.have, m.started);
        drop = got < 0;
        if (got > 0) m.heard = Clock::now();
      }
      if (!drop && m.have > 0 && Clock::now() - m.started >= kFrameDeadline) {
        std::printf("[%s] master on socket %d left a frame unfinished, connection closed\n", __func__, m.fd);
        drop = true;
      }
      if (!drop && m.have == 0 && Clock::now() - m.heard >= kIdleLimit) {
        std::printf("[%s] master on socket %d silent for %lld s, connection closed\n", __func__, m.fd,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdleLimit).count()));
        drop = true;
      }
      if (drop) {
        close(m.fd);
        m.fd = -1;
        noteClosed(m.id);
      }
    }
    masters.erase(std::remove_if(masters.begin(), masters.end(), [](const Master& m) { return m.fd < 0; }),
                  masters.end());

    if ((fds[0].revents & POLLIN) != 0) {
      sockaddr_in addr{};
      socklen_t addrlen = sizeof addr;
      const int client =
          accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &addrlen, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client == -1) {
        std::perror("Server accept() error");
        // Out of descriptors or memory: the pending connection stays ready,
        // so look again only after a pause instead of spinning on it.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
          listenPausedUntil = Clock::now() + kAcceptPause;
        }
        continue;
      }
      if (masters.size() >= kMaxMasters) {
        std::printf("[%s] %zu masters connected, connection on socket %d refused\n", __func__, masters.size(), client);
        close(client);
        continue;
      }
      setsockopt(client, SOL_SOCKET, SO_SNDBUF, &kReplyBuffer, sizeof kReplyBuffer);
      masters.push_back(Master{client, ++mastersAccepted_, {}, 0, {}, Clock::now()});
      std::printf("New connection from %s:%d on socket %d\n", inet_ntoa(addr.sin_addr), addr.sin_port, client);
      std::fflush(stdout);
    }
  }

  for (const Master& m : masters) {
    if (m.fd >= 0) close(m.fd);
    noteClosed(m.id);
  }
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  modbus_free(tcpCtx_);
  tcpCtx_ = nullptr;
  tcpTables_.store(nullptr, std::memory_order_release);
  // An accessor of another thread may still hold the record it loaded: it is
  // freed with the server object, never here.
  retireTables(mapping);
  std::printf("exit ...\n");
  std::fflush(stdout);
}

// The length of the whole frame whose MBAP header begins the buffer, 0 while
// the header is incomplete, -1 for an impossible length.
long ModbusSrv::frameLength(const std::uint8_t* frame, std::size_t have) {
  if (have < kMbapBytes) return 0;
  const std::size_t length = static_cast<std::size_t>(frame[4] << 8 | frame[5]);
  // The unit id and at least a function code, the whole ADU in bounds.
  if (length < 2 || kMbapBytes - 1 + length > MODBUS_TCP_MAX_ADU_LENGTH) return -1;
  return static_cast<long>(kMbapBytes - 1 + length);
}

bool ModbusSrv::holdsWholeFrame(const std::uint8_t* frame, std::size_t have) {
  const long length = frameLength(frame, have);
  return length > 0 && have >= static_cast<std::size_t>(length);
}

long ModbusSrv::receiveFrames(int fd, std::uint64_t id, std::uint8_t* frame, std::size_t& have,
                              Clock::time_point& started) {
  long got = 0;
  for (int answered = 0; answered < kFramesPerTurn;) {
    const long length = frameLength(frame, have);
    if (length < 0) return -1;
    if (length > 0 && have >= static_cast<std::size_t>(length)) {
      const std::size_t size = static_cast<std::size_t>(length);
      modbus_mapping_t* mapping = tables();
      if (mapping == nullptr || tcpCtx_ == nullptr) return -1;
      noteFrame(id, frame, size);
      modbus_set_socket(tcpCtx_, fd);
      // The socket never blocks: a reply that does not fit whole (the
      // master does not read) fails, and the master is closed.
      if (modbus_reply(tcpCtx_, frame, static_cast<int>(size), mapping) < 0) {
        std::printf("[%s] master on socket %d does not take its replies (%s), connection closed\n", __func__, fd,
                    modbus_strerror(errno));
        return -1;
      }
      // The bytes of the next frame, read with this one, move to the front.
      have -= size;
      std::memmove(frame, frame + size, have);
      if (have > 0) started = Clock::now();
      ++answered;
      // Nothing held: poll tells when the next frame comes, and a read now
      // would mostly find nothing.
      if (have == 0) return got;
      continue;
    }
    // As much as has come, up to a whole buffer: a frame and the start of
    // the next take one read, not one for the header and one for the rest.
    const ssize_t n = recv(fd, frame + have, MODBUS_TCP_MAX_ADU_LENGTH - have, MSG_DONTWAIT);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? got : -1;
    }
    if (have == 0) started = Clock::now();
    have += static_cast<std::size_t>(n);
    got += n;
  }
  // The rest waits for the next turn: poll finds the socket still readable,
  // or the loop comes back at once for a whole frame held.
  return got;
}

int ModbusSrv::serveTcpRequest(int fd) {
  modbus_mapping_t* mapping = tables();
  if (mapping == nullptr || tcpCtx_ == nullptr) return -1;
  std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  modbus_set_socket(tcpCtx_, fd);
  const int rc = modbus_receive(tcpCtx_, query);
  if (rc > 0) modbus_reply(tcpCtx_, query, rc, mapping);
  return rc;
}

void ModbusSrv::watchHoldingWrites(int first, int last) {
  if (last - first + 1 > kMaxKeys) last = first + kMaxKeys - 1;
  watchFirst_ = first;
  watchLast_ = last;
}

std::uint64_t ModbusSrv::keyPresser(int reg) const {
  const int first = watchFirst_.load();
  if (first < 0 || reg < first || reg > watchLast_.load()) return 0;
  return pressers_[reg - first].load(std::memory_order_acquire);
}

ModbusSrv::KeyWriter ModbusSrv::master(std::uint64_t id) const {
  if (id != 0) {
    for (const MasterSeen& slot : seen_) {
      if (slot.id.load(std::memory_order_acquire) != id) continue;
      const Clock::rep heard = slot.heard.load();
      // The slot still the master's: a slot freed meanwhile says it is gone.
      if (slot.id.load(std::memory_order_acquire) == id) return {id, true, Clock::time_point(Clock::duration(heard))};
    }
  }
  return {id, false, Clock::time_point{}};
}

void ModbusSrv::latchStopWrite(const std::uint8_t* pdu, std::size_t size) {
  const remoteCtl& ctl = remoteCtl::instance();
  const int coil = ctl.stopCoil();
  int value = 0;
  if (coil < 0 || !modbus_frame::writesCoil(pdu, size, coil, value) || value != ctl.stopPressedValue()) return;
  robotMap::instance().storeWord(robot_map::kEStopRequest, 1);
  std::printf("[%s] stop coil %d written %d: emergency stop requested\n", __func__, coil, value);
}

void ModbusSrv::noteFrame(std::uint64_t id, const std::uint8_t* frame, std::size_t size) {
  if (size > kMbapBytes) latchStopWrite(frame + kMbapBytes, size - kMbapBytes);
  const Clock::rep now = Clock::now().time_since_epoch().count();
  MasterSeen* free = nullptr;
  MasterSeen* own = nullptr;
  for (MasterSeen& slot : seen_) {
    const std::uint64_t held = slot.id.load();
    if (held == id) own = &slot;
    if (held == 0 && free == nullptr) free = &slot;
  }
  if (own == nullptr && free != nullptr) {
    free->heard = now;
    free->id.store(id, std::memory_order_release);
  } else if (own != nullptr) {
    own->heard = now;
  }

  // Before the reply writes the registers: the presser is known when the key is.
  const int first = watchFirst_.load();
  const int last = watchLast_.load();
  modbus_mapping_t* mapping = tables();
  if (first < 0 || mapping == nullptr || !modbus_frame::writesHoldingRegisters(frame, size, first, last)) return;
  const int keys = last - first + 1;
  if (mapping->tab_registers == nullptr || !registersInRange(first, keys, mapping->nb_registers)) return;
  std::uint16_t before[kMaxKeys] = {};
  std::uint16_t after[kMaxKeys] = {};
  modbus_cells::loadAll(before, mapping->tab_registers + first, keys);
  std::copy(before, before + keys, after);
  modbus_frame::applyHoldingWrites(frame, size, first, last, after);
  for (int k = 0; k < keys; ++k) {
    if (before[k] == 0 && after[k] != 0) pressers_[k].store(id, std::memory_order_release);
  }
}

void ModbusSrv::noteClosed(std::uint64_t id) {
  for (MasterSeen& slot : seen_) {
    if (slot.id.load() == id) slot.id.store(0, std::memory_order_release);
  }
}
