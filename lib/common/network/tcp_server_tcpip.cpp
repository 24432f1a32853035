#include "lib/common/network/tcp_server_tcpip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "lib/common/network/listen_address.h"
#include "lib/common/network/socket_io.h"

namespace zelor::common::network {

namespace {

// A client that vanishes without a close or a reset (a cable pulled, its
// machine off) is found by keep-alive: after 6 s without traffic a probe
// every 5 s, and the third unanswered one ends the connection, so that a
// receive fails at most 6 + 3 x 5 = 21 s after the client's last sign of
// life. The user time-out keeps that bound while a reply waits unacknowledged
// (keep-alive sends no probes then, and retransmissions alone would go on for
// some 15 minutes). The command port ends the connection as for a close: a
// jog its client started stops.
constexpr int kKeepIdleS = 6;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;
constexpr int kUserTimeoutMs = (kKeepIdleS + kKeepIntervalS * kKeepCount) * 1000;
constexpr auto kFirstAcceptDelay = std::chrono::milliseconds(100);
constexpr auto kAcceptPause = std::chrono::milliseconds(10);

void setIntOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

void boundPeerSilence(int fd) {
  setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
  setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
  setIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
  setIntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
}

}  // namespace

TCPServer_TCPIP::TCPServer_TCPIP() { std::puts("[TCPServer_TCPIP::TCPServer_TCPIP] construct!"); }

TCPServer_TCPIP::~TCPServer_TCPIP() { stop(); }

int TCPServer_TCPIP::TCPServerStart(uint16_t port, std::string) {
  if (acceptThread_.joinable()) return -1;  // one start per object
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  boundPeerSilence(fd);
  port_ = port;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = listenAddressIPv4();
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
    return -2;
  }
  std::printf("[TCPServer_TCPIP::TCPServerStart] bind port %d success!\n", port);
  if (listen(fd, 1) < 0) {
    std::perror("[TCPServer_TCPIP::TCPServerStart] listen faild");
    close(fd);
    return -3;
  }
  listenFd_ = fd;
  stopping_ = false;
  acceptThread_ = std::thread(&TCPServer_TCPIP::listenSubProcess, this);
  return 0;
}

void TCPServer_TCPIP::listenSubProcess() {
  std::puts("TCPServer_TCPIP::listenSubProcess entered !");
  std::this_thread::sleep_for(kFirstAcceptDelay);
  while (!stopping_) {
    std::puts("[TCPServer_TCPIP::listenSubProcess] waiting a client to connect....");
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    // stop() shuts the listening socket down, which ends this accept.
    const int fd = accept(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    if (fd >= 0) {
      accepted_ = true;
      char ip[128] = {};
      inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
      // Set on the client's own socket, not left to what it inherits.
      boundPeerSilence(fd);
      if (slotTaken()) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
        std::printf(
            "[TCPServer_TCPIP::waitConnect] port:%d refused a new connection ip:%s port:%d,socket are alread in "
            "use...\n",
            port_, ip, ntohs(peer.sin_port));
      } else {
        std::printf("[TCPServer_TCPIP::waitConnect] port:%d accepted connection from ip:%s port:%d\n", port_, ip,
                    ntohs(peer.sin_port));
        if (!takeSlot(fd)) {
          shutdown(fd, SHUT_RDWR);
          close(fd);
        }
      }
    }
    std::this_thread::sleep_for(kAcceptPause);
  }
}

bool TCPServer_TCPIP::slotTaken() {
  const std::lock_guard lock(slotMutex_);
  const int held = clientFd_;
  if (held < 0) return false;
  // The peer's FIN shows even behind unread bytes; the owner still receives
  // them before the end. A connection ended both ways or reset shows as hang-up
  // or error.
  pollfd watch{held, POLLRDHUP, 0};
  if (::poll(&watch, 1, 0) <= 0) return true;
  return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

bool TCPServer_TCPIP::takeSlot(int fd) {
  std::unique_lock lock(slotMutex_);
  slotFreed_.wait(lock, [this] { return stopping_ || clientFd_ < 0; });
  if (stopping_) return false;
  // Before the slot is taken: a receive that finds this client finds its
  // number too.
  clients_.fetch_add(1);
  clientFd_ = fd;
  return true;
}

int TCPServer_TCPIP::sendData(const char* data, uint32_t len) {
  const int fd = clientFd_;
  if (!accepted_ || fd < 0 || data == nullptr) return -1;
  return sendNoSignal(fd, data, len);
}

int TCPServer_TCPIP::recvData(char* buf, uint32_t size, uint32_t timeoutMs) {
  const int fd = clientFd_;
  if (fd < 0) return -1;
  const unsigned client = clients_.load();
  const uint32_t wanted = timeoutMs == 0 ? kNoTimeLimitMs : timeoutMs;
  if (client != timeoutClient_ || wanted != timeoutSetMs_) {
    if (setSocketTimeout(fd, SO_RCVTIMEO, wanted) != 0) {
      std::fputs("[TCPServer_TCPIP::recvdata] set time out faild!!!!!  ", stdout);
      return -3;
    }
    timeoutClient_ = client;
    timeoutSetMs_ = wanted;
  }
  return static_cast<int>(recv(fd, buf, size, 0));
}

int TCPServer_TCPIP::closeRwfd() {
  int fd = -1;
  {
    const std::lock_guard lock(slotMutex_);
    fd = clientFd_.exchange(-1);
  }
  slotFreed_.notify_all();
  std::printf("[%s] enter sockrwfd = %d \n", "closeRwfd", fd);
  if (fd < 0) return -1;
  shutdown(fd, SHUT_RDWR);
  return close(fd);
}

bool TCPServer_TCPIP::clientHungUp() const {
  const int fd = clientFd_.load();
  if (fd < 0) return true;
  // A half-close (the peer's FIN) is no end: a client may send its commands,
  // shut its side and still read the replies.
  pollfd watch{fd, 0, 0};
  if (::poll(&watch, 1, 0) <= 0) return false;
  return (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TCPServer_TCPIP::shutdownClient() {
  const int client = clientFd_;
  if (client >= 0) shutdown(client, SHUT_RDWR);
}

void TCPServer_TCPIP::stopAccepting() {
  {
    const std::lock_guard lock(slotMutex_);
    stopping_ = true;
  }
  slotFreed_.notify_all();
  const int listener = listenFd_;
  if (listener >= 0) shutdown(listener, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
}

void TCPServer_TCPIP::stop() {
  stopAccepting();
  const int listener = listenFd_.exchange(-1);
  if (listener >= 0) close(listener);
  const int client = clientFd_.exchange(-1);
  if (client >= 0) {
    shutdown(client, SHUT_RDWR);
    close(client);
  }
}

}  // namespace zelor::common::network
