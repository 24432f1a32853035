/*
 * Serves client requests and LAN discovery for the client sub-process. start resets the
 * semaphores, spawns pelmar and sarnex and starts two activities, and stop ends them and kills and
 * reaps both children. broadcastProcess answers UDP datagrams that hold the question text with the
 * answer text. serveRequest copies a request frame out of shared memory under the request/lock
 * semaphores, and serveFrame hands it to the core sub-process or the factory test. The reply is
 * written into the client's own area once its wait semaphore is taken, and its signal semaphore is
 * then raised.
 */
#include "svr/quillon/subProcess/client/client_sub_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <QByteArray>

#include "lib/common/ipc/semlib.h"
#include "lib/common/network/listen_address.h"
#include "lib/common/process/spawn.h"
#include "lib/common/protocol/packet.h"
#include "install_paths.h"
#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

namespace ipc = zelor::common::ipc;

constexpr std::size_t kDatagramBytes = 100;
constexpr auto kIdlePause = std::chrono::milliseconds(1);
constexpr auto kReplySlice = std::chrono::milliseconds(100);

CoreSubProcess* core() { return coreSubProcess(); }

}  // namespace

ClientSubProcess::ClientSubProcess(int port, QString question, QString answer)
    : port_(port),
      question_(std::move(question)),
      answer_(std::move(answer)),
      question8_(question_.toLocal8Bit()),
      answer8_(answer_.toLocal8Bit()) {
  // init_semlib sets shm_ to the shared area that holds the request frame and the reply areas.
  semId_ = init_semlib(&shm_);
  status_ = kNotRunning;
}

ClientSubProcess::~ClientSubProcess() { stop(); }

void ClientSubProcess::emptyAndRelease(int take, int give) {
  // All pending posts of take are consumed, then give gets exactly one post.
  while (dsem_p_nowait(semId_, take) == 0) {
  }
  dsem_v_nowait(semId_, give);
}

pid_t ClientSubProcess::startService(const char* program) {
  zelor::common::process::SpawnOptions options;
  options.searchPath = true;
  const pid_t pid = zelor::common::process::Spawn({program}, options);
  // On failure the negative pid is returned and kept, so stop skips that child.
  if (pid < 0) ZLOG_CRTCL("execlp \xef\xbc\x9a%s", std::strerror(errno));
  return pid;
}

void ClientSubProcess::start() {
  emptyAndRelease(kRequestSem, kLockSem);
  // The same reset is applied to two further semaphore pairs.
  emptyAndRelease(4, 5);
  emptyAndRelease(6, 7);
  const std::string pelmar = std::string(zelor::paths::kBin) + "/pelmar";
  const std::string sarnex = std::string(zelor::paths::kBin) + "/sarnex";
  pelmarPid_ = startService(pelmar.c_str());
  sarnexPid_ = startService(sarnex.c_str());
  // stopping_ is cleared before the loops start, so takeReplySlot waits again after an earlier
  // stop.
  stopping_ = false;
  serviceRun_ = true;
  broadcastRun_ = true;
  broadcast_.startActivity("ClientSubProcessBCast");
  service_.startActivity("ClientSubProcess");
  status_ = kRunning;
}

void ClientSubProcess::stop() {
  // Setting stopping_ first makes a reply wait in takeReplySlot give up after its current slice of
  // at most 100 ms.
  stopping_ = true;
  serviceRun_ = false;
  broadcastRun_ = false;
  broadcast_.stopActivity();
  service_.stopActivity();
  for (pid_t* pid : {&pelmarPid_, &sarnexPid_}) {
    if (*pid > 0) {
      // waitpid reaps the killed child; the pid then becomes -1, so a second stop from the
      // destructor signals nothing.
      kill(*pid, SIGABRT);
      waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
  }
  status_ = kNotRunning;
}

void ClientSubProcess::broadcastProcess() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    ZLOG_ERROR("socket error");
    return;
  }
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    ZLOG_ERROR("set socket error...");
    close(fd);
    return;
  }
  // The 1 s receive timeout lets the loop re-check broadcastRun_ at least once a second.
  const timeval wait{1, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
    ZLOG_ERROR("socket option  SO_RCVTIMEO not support");
    close(fd);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = zelor::common::network::listenAddressIPv4();
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ZLOG_ERROR("bind error...");
    close(fd);
    return;
  }
  ZLOG_TRACE("Broadcast port:%d", port_);

  char received[kDatagramBytes];
  while (broadcastRun_.load()) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd, received, kDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Timeouts and errors simply go round the loop again.
    if (n <= 0) continue;
    const std::string_view reply = discoveryAnswer(std::string_view(received, static_cast<std::size_t>(n)));
    if (reply.empty()) continue;
    // The answer goes back to the address the question came from.
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), fromLen);
  }
  close(fd);
}

std::string_view ClientSubProcess::discoveryAnswer(std::string_view datagram) const {
  const std::string_view wanted(question8_.constData(), static_cast<std::size_t>(question8_.size()));
  const std::string_view text = datagram.substr(0, kDatagramBytes);
  // With an empty question nothing is answered; otherwise the question may appear anywhere in the
  // datagram.
  if (wanted.empty() || text.find(wanted) == std::string_view::npos) return {};
  // The answer's ending zero goes out with it.
  return std::string_view(answer8_.constData(), static_cast<std::size_t>(answer8_.size()) + 1);
}

void ClientSubProcess::semDataProcess() {
  while (serviceRun_.load()) {
    // The loop sleeps only when there was no request, so queued requests are served back to back.
    if (!serveRequest()) std::this_thread::sleep_for(kIdlePause);
  }
}

bool ClientSubProcess::takeReplySlot(int n) {
  // For example, a 250 ms limit is waited out as slices of 100, 100 and 50 ms, each re-checking
  // stopping_.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  while (!stopping_.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int slice = static_cast<int>(std::min(left, std::chrono::milliseconds(kReplySlice)).count());
    if (dsem_p_timed(semId_, n, slice) == 0) return true;
    // Timeouts and interrupts retry, while any other error gives up at once.
    if (errno != EAGAIN && errno != EINTR) return false;
  }
  return false;
}

bool ClientSubProcess::serveRequest() {
  // The non-blocking take lets the caller's loop keep checking serviceRun_.
  if (dsem_p_nowait(semId_, kRequestSem) != 0) return false;
  semlib_frame frame;
  std::memcpy(&frame, &shm_->request, sizeof frame);
  // The frame is copied out before the lock is posted, so the next writer may reuse the request
  // area at once.
  dsem_v_nowait(semId_, kLockSem);
  serveFrame(&frame, sizeof frame);
  return true;
}

bool ClientSubProcess::serveFrame(const void* bytes, std::size_t size) {
  semlib_frame frame{};
  // Input shorter than a frame leaves the rest zero.
  std::memcpy(&frame, bytes, std::min(size, sizeof frame));

  const int client = frame.client;
  // The client number indexes slots_.entry, so it must lie within 1..kSemlibClientCount.
  if (client < 1 || client > ipc::kSemlibClientCount) {
    ZLOG_ERROR("request id %d names client %d: dropped, no reply area", frame.commandId, client);
    return false;
  }
  // Client 1's pair is this road's own lock and request: answering it would
  // take the lock and raise the request again, serving the frame for ever.
  if (client == 1) {
    ZLOG_ERROR("request id %d names client 1, whose semaphores are the request road's own: dropped",
               frame.commandId);
    return false;
  }
  const int length = frame.length;
  char reply[sizeof frame.packet] = {};
  int replyLength = 0;
  bool ok = false;
  // A length outside the frame bounds is refused before the packet is looked at.
  if (length < kFrameMinBytes || length > kFrameMaxBytes) {
    ZLOG_ERROR("request id %d of client %d with length %d refused", frame.commandId, client, length);
  } else if (frame.commandId == kFactoryTestId) {
    processTestItems(&frame, reply, &replyLength);
    ok = true;
  } else if (!packetMatchesFrame(frame.packet, frame.commandId, length)) {
    ZLOG_ERROR("request id %d of client %d with length %d: its packet does not match", frame.commandId, client,
               length);
  } else if (CoreSubProcess* c = core(); c == nullptr) {
    ZLOG_ERROR("request id %d of client %d: no core sub-process", frame.commandId, client);
  } else {
    // Only a return of 1 from the core counts as success.
    ok = c->processProtocolPacket(frame.commandId, reinterpret_cast<char*>(frame.packet), packetBytesInFrame(length),
                                  reply, &replyLength) == 1;
  }
  if (ok) {
    if (replyLength < 0) replyLength = 0;
    // The length is clamped to 0..sizeof reply, so the memcpy stays inside both buffers.
    if (replyLength > static_cast<int>(sizeof reply)) replyLength = static_cast<int>(sizeof reply);
    std::memcpy(frame.packet, reply, static_cast<std::size_t>(replyLength));
    frame.length = static_cast<uint16_t>(replyLength);
    frame.status = 0;
  } else {
    // A failure still sends the frame, with status 1 and the request's packet and length, so the
    // client is answered.
    frame.status = 1;
  }
  const ipc::semlib_channel& slot = slots_.entry[client];
  // The client must free its reply area, signalled by waitSem, before the area is overwritten.
  if (!takeReplySlot(slot.waitSem)) {
    ZLOG_ERROR("client %d did not free its reply area within %d ms: reply to id %d dropped", client, kReplyWaitMs,
               frame.commandId);
    return false;
  }
  // The frame is written at the client's offset in the shared area, and only then is its signal
  // semaphore raised.
  std::memcpy(reinterpret_cast<uint8_t*>(shm_) + slot.offset, &frame, sizeof frame);
  dsem_v_nowait(semId_, slot.signalSem);
  return true;
}
