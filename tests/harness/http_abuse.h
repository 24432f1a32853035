#pragma once

// Careless and hostile HTTP clients for tests of a server's limits: crowds of
// silent or dripping connections from one or several loopback peers, an
// endless header line, and the server's resident memory before and after.
// The whole of 127/8 reaches the loopback device, so a test speaks as
// several machines by binding its sockets to 127.0.0.2, 127.0.0.3, ...

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/clients/http_client.h"
#include "tests/harness/deadlines.h"
#include "tests/harness/listener_probe.h"
#include "tests/harness/wait_for.h"

namespace zelor::test {

// How long a normal client beside the abusers may wait for its answer.
inline constexpr int kServedBesideAbuseMs = 15000;
// A drip of one header byte this often.
inline constexpr std::chrono::seconds kDripPeriod{3};
// The crowd: as many connections as the servers' whole client cap.
inline constexpr int kCrowdSize = 32;

// 127.0.0.n.
inline in_addr loopbackPeer(int n) {
  in_addr a{};
  a.s_addr = htonl((127u << 24) | static_cast<std::uint32_t>(n));
  return a;
}

// A non-blocking connection to port from 127.0.0.peer.
inline int connectFrom(int peer, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr = loopbackPeer(peer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    close(fd);
    return -1;
  }
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

// Server sides of connections to port from 127.0.0.peer that are still open.
inline int openServerSidesFrom(int port, int peer) {
  char remote[16];
  std::snprintf(remote, sizeof remote, "%08X:", loopbackPeer(peer).s_addr);
  const std::string local = hexPort(port);
  int open = 0;
  for (const TcpRow& r : tcpRows()) {
    open += r.localPort(local.c_str()) && r.remote.compare(0, 9, remote) == 0 && r.inode != "0" ? 1 : 0;
  }
  return open;
}

// The resident memory of the process in KiB (VmRSS), -1 when unknown.
inline long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The resident memory comes back to within 10 % of before. Not under the
// thread checker, whose shadow of every heap page touched stays resident
// after the page is freed (32 connections left some 15 MB of it).
inline void expectMemoryBack(pid_t pid, long beforeKb) {
  const long bound = beforeKb + beforeKb / 10;
  std::printf("resident memory: %ld KiB before, %ld KiB after\n", beforeKb, residentKb(pid));
#if defined(__SANITIZE_THREAD__)
  return;
#endif
  EXPECT_TRUE(waitFor([&] { return residentKb(pid) <= bound; }, kEventDeadline, 100ms))
      << "the server kept its memory: " << residentKb(pid) << " KiB, " << beforeKb << " KiB before";
}

// Sends the whole text on a non-blocking socket; false when the peer ended it.
inline bool sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kEventMs) <= 0) return false;
  }
  return true;
}

enum class CrowdKind { kSilent, kDripping };

// One row of a crowd test.
struct CrowdCase {
  const char* name;
  CrowdKind kind;
  int peers;  // 1: the crowd and the normal client share 127.0.0.1
};

inline std::string crowdCaseName(const ::testing::TestParamInfo<CrowdCase>& info) { return info.param.name; }
inline void PrintTo(const CrowdCase& c, std::ostream* out) { *out << c.name; }

inline const std::vector<CrowdCase>& crowdCases() {
  static const std::vector<CrowdCase> all = {
      {"silent_one_peer", CrowdKind::kSilent, 1},
      {"dripping_one_peer", CrowdKind::kDripping, 1},
      {"silent_four_peers", CrowdKind::kSilent, 4},
      {"dripping_four_peers", CrowdKind::kDripping, 4},
  };
  return all;
}

// A crowd of connections that never send a whole request head: silent ones
// send nothing, dripping ones a request line and then one header byte every
// kDripPeriod.
class Crowd {
 public:
  Crowd(const CrowdCase& c, int port, const std::string& path) : case_(c), port_(port), path_(path) {}
  ~Crowd() { leave(); }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Connects the crowd, each client taken in (or turned away) by the server
  // before the next comes: a short backlog drops the requests of a burst.
  // False when a client was neither.
  bool come() {
    for (int i = 0; i < kCrowdSize; ++i) {
      const int peer = case_.peers == 1 ? 1 : 2 + i % case_.peers;
      const int fd = connectFrom(peer, port_);
      fds_.push_back(fd);
      if (fd < 0 || !waitFor([&] { return acceptedByServer(fd, port_) || closedByServer(fd); }, kEventDeadline)) {
        return false;
      }
      if (case_.kind == CrowdKind::kDripping) {
        sendAll(fd, "GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ");
      }
    }
    if (case_.kind == CrowdKind::kDripping) dripper_ = std::thread([this] { drip(); });
    return true;
  }

  // Connections of the crowd the server has not ended.
  int held() const {
    int n = 0;
    for (int fd : fds_) n += fd >= 0 && !closedByServer(fd) ? 1 : 0;
    return n;
  }

  void leave() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (dripper_.joinable()) dripper_.join();
    for (int& fd : fds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

 private:
  void drip() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kDripPeriod, [this] { return stop_; })) {
      for (int fd : fds_) {
        if (fd >= 0) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
  }

  CrowdCase case_;
  int port_;
  std::string path_;
  std::vector<int> fds_;
  std::thread dripper_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// A crowd of kCrowdSize connections beside a normal client (normal(timeoutMs)
// makes one request from 127.0.0.1 and tells whether it was answered):
// - from one peer, the crowd holds no more than that peer's share of the
//   server (perPeer), long before the server's own deadlines end it;
// - from several peers, the crowd fills the server, and its deadlines free
//   the places;
// either way the normal client is served within kServedBesideAbuseMs, and
// once the crowd has left, every connection of it is closed and the server's
// memory is back within 10 %.
inline void checkCrowdBesideANormalClient(int port, pid_t server, const CrowdCase& c, int perPeer,
                                          const std::string& path, const std::function<bool(int)>& normal) {
  ASSERT_TRUE(normal(kEventMs)) << "not serving before the crowd";
  const long before = residentKb(server);
  Crowd crowd(c, port, path);
  ASSERT_TRUE(crowd.come()) << "a client of the crowd was neither taken in nor turned away";
  if (c.peers == 1) {
    // Taking in one more turns away the oldest at once; the server's own
    // deadlines come only after 10 s.
    EXPECT_TRUE(waitFor([&] { return crowd.held() <= perPeer; }, 5s))
        << "one peer holds " << crowd.held() << " connections, more than its share of " << perPeer;
  } else {
    EXPECT_EQ(crowd.held(), kCrowdSize) << "the crowd does not fill the server";
  }
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(normal(kServedBesideAbuseMs))
      << "a normal client was kept out for " << kServedBesideAbuseMs << " ms by the crowd";
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  std::printf("normal client served after %lld ms beside the crowd\n", static_cast<long long>(waited.count()));
  crowd.leave();
  EXPECT_TRUE(waitFor([&] { return openServerSides(port) == 0; }, kEventDeadline))
      << openServerSides(port) << " connections stay open in the server after the crowd left";
  expectMemoryBack(server, before);
}

// One header line of 1 MiB that never ends: the server ends the request (an
// error reply or a close) instead of storing it, a normal client is served
// beside it, and after it the server's memory is back within 10 %.
inline void checkEndlessHeaderLine(int port, pid_t server, const std::string& path,
                                   const std::function<bool(int)>& normal) {
  ASSERT_TRUE(normal(kEventMs)) << "not serving before the long line";
  const long before = residentKb(server);
  const int fd = connectFrom(1, port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(waitFor([&] { return acceptedByServer(fd, port); }, kEventDeadline));
  const std::string line(1 << 20, 'a');
  const bool wholeLineTaken =
      sendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ") && sendAll(fd, line);
  std::string reply;
  const bool ended = waitFor(
      [&] {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      },
      kEventDeadline);
  EXPECT_TRUE(ended) << "the server keeps a request with a header line of 1 MiB (taken whole: " << wholeLineTaken
                     << ")";
  if (!reply.empty()) {
    const HttpReply r = parseReply(reply);
    EXPECT_GE(r.status, 400) << reply.substr(0, 200);
  }
  EXPECT_TRUE(normal(kServedBesideAbuseMs)) << "a normal client is not served after the long line";
  close(fd);
  EXPECT_TRUE(waitFor([&] { return openServerSides(port) == 0; }, kEventDeadline))
      << openServerSides(port) << " connections stay open in the server";
  expectMemoryBack(server, before);
}

}  // namespace zelor::test
