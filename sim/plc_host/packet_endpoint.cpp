/*
 * Serves fixed-size Packet requests over a UNIX sequenced-packet socket and provides the matching
 * one-shot client. Start binds under a temporary name and renames it into place, then starts one
 * thread running serve. That thread polls a wake pipe, the listener and up to kMaxClients
 * connections, and answers each request through the handler. Stop writes a byte to the pipe, joins
 * the thread, closes every descriptor and unlinks the socket path. ExchangePacket tells a full
 * reply from a one-byte status by the length of the message it receives.
 */
#include "sim/plc_host/packet_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zelor::sim {

namespace {

// Used both as the listen backlog and as the cap on connections that serve keeps open.
constexpr int kMaxClients = 8;
// Longer than the host's 2 s wait, so the client always hears the outcome.
constexpr int kClientTimeoutSeconds = 5;

// The length must stay below sun_path's size, so the zeroed buffer keeps a terminating NUL.
bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

ExchangeResult ExchangePacket(const std::string& socketPath, const Packet& request, Packet& reply) {
  sockaddr_un address;
  if (!fillAddress(socketPath, address)) return ExchangeResult::kError;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd == -1) return ExchangeResult::kError;
  const timeval timeout{kClientTimeoutSeconds, 0};
  // Without this, recv could wait forever on a server that never answers; when the timeout ends
  // the wait, recv returns -1, which ends as kError.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ExchangeResult result = ExchangeResult::kError;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request)) {
    Packet answer;
    const ssize_t got = recv(fd, &answer, sizeof answer, 0);
    if (got == static_cast<ssize_t>(sizeof answer)) {
      std::memcpy(&reply, &answer, sizeof reply);
      result = ExchangeResult::kReply;
    } else if (got == 1) {
      unsigned char status;
      std::memcpy(&status, &answer, 1);
      result = status == kEndpointTimedOut ? ExchangeResult::kTimedOut : ExchangeResult::kRefused;
    }
  }
  close(fd);
  return result;
}

PacketEndpoint::~PacketEndpoint() { Stop(); }

bool PacketEndpoint::Start(const std::string& socketPath, Handler handler, std::string& error) {
  // Bound under a name of its own and renamed once it listens: a client that
  // sees the path never finds a socket that refuses it.
  const std::string bound = socketPath + ".new";
  sockaddr_un address;
  if (!fillAddress(bound, address)) {
    error = "socket path empty or too long: " + socketPath;
    return false;
  }
  // Clears a leftover temporary socket so that bind does not fail with EADDRINUSE.
  unlink(bound.c_str());
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // The steps run in order, and the first failure skips the rest. The cleanup below undoes
  // whichever of them succeeded.
  if (listener_ == -1 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, kMaxClients) != 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
      rename(bound.c_str(), socketPath.c_str()) != 0) {
    error = "cannot serve " + socketPath + ": " + std::strerror(errno);
    if (listener_ != -1) close(listener_);
    listener_ = -1;
    for (int& fd : wake_) {
      if (fd != -1) close(fd);
      fd = -1;
    }
    unlink(bound.c_str());
    return false;
  }
  path_ = socketPath;
  handler_ = std::move(handler);
  // Started last, so serve sees path_ and handler_ already set.
  thread_ = std::thread([this] { serve(); });
  return true;
}

void PacketEndpoint::Stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    // The byte makes the wake descriptor readable, which ends serve's loop.
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int& fd : {std::ref(listener_), std::ref(wake_[0]), std::ref(wake_[1])}) {
    if (fd != -1) close(fd);
    fd = -1;
  }
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

void PacketEndpoint::serve() {
  std::vector<int> clients;
  for (;;) {
    // Rebuilt every round because the client list changes. Slot 0 is the wake pipe and slot 1 is
    // the listener, which the loop below relies on.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    // At the cap, new connections stay queued in the listener's backlog.
    if ((fds[1].revents & POLLIN) != 0 && static_cast<int>(clients.size()) < kMaxClients) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client != -1) clients.push_back(client);
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int client = fds[i].fd;
      // Hang-up or error without readable data closes the client as well. Erasing from `clients`
      // is safe here because the loop walks `fds`.
      const bool open = (fds[i].revents & POLLIN) != 0 && answer(client);
      if (!open) {
        close(client);
        std::erase(clients, client);
      }
    }
  }
  for (int c : clients) close(c);
}

bool PacketEndpoint::answer(int client) {
  Packet request;
  // With MSG_TRUNC the return value is the message's real length, so an oversized request is seen
  // as not equal to sizeof request, not just cut short.
  const ssize_t got = recv(client, &request, sizeof request, MSG_TRUNC);
  if (got <= 0) return false;  // the peer closed
  if (got != static_cast<ssize_t>(sizeof request)) {
    // A malformed request gets a refusal, but the connection stays open for further requests.
    send(client, &kEndpointRefused, 1, MSG_NOSIGNAL);
    return true;
  }
  Packet reply;
  if (handler_(request, reply)) {
    send(client, &reply, sizeof reply, MSG_NOSIGNAL);
  } else {
    send(client, &kEndpointTimedOut, 1, MSG_NOSIGNAL);
  }
  return true;
}

}  // namespace zelor::sim
