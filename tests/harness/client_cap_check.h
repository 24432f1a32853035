#pragma once

// An HTTP server's client cap, checked from outside with no descriptor limit:
// the server accepts its cap of clients and no more, a client waiting behind
// the cap is served once one of the crowd leaves, and the crowd's
// connections are closed once it has left. The crowd comes from as many
// loopback peers as the cap per peer needs.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/http_abuse.h"
#include "tests/harness/listener_probe.h"
#include "tests/harness/wait_for.h"

namespace zelor::test {

// Sends request on the connected non-blocking fd and waits for the first
// bytes of the reply.
inline bool answeredOn(int fd, const std::string& request, std::chrono::milliseconds within) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  char reply[256];
  return waitFor([&] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) > 0 && recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0;
  }, within);
}

// serves(timeoutMs) makes one normal request on a fresh connection.
inline void checkClientCap(int port, int cap, int perPeer, const std::string& path,
                           const std::function<bool(int)>& serves) {
  std::vector<int> crowd;
  auto closeAll = [&] {
    for (int& fd : crowd) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  };
  // One by one, each accepted before the next: a short backlog drops the
  // connection requests of a burst for a second or more.
  // Peers 127.0.0.2 on, each up to its share; the waiting client is 127.0.0.1.
  auto peerOf = [&](int i) { return 2 + i / perPeer; };
  for (int i = 0; i < cap; ++i) {
    crowd.push_back(connectFrom(peerOf(i), port));
    if (!waitFor([&] { return acceptedByServer(crowd.back(), port); }, kEventDeadline)) {
      closeAll();
      FAIL() << "client " << i << " of the cap of " << cap << " was not accepted";
    }
  }
  constexpr int kBeyond = 8;
  for (int i = 0; i < kBeyond; ++i) crowd.push_back(connectFrom(peerOf(cap + i), port));
  // A request answered on one of the crowd: the server's loop has run since
  // the clients beyond the cap came.
  EXPECT_TRUE(answeredOn(crowd.front(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", kEventDeadline));
  int accepted = 0;
  for (int fd : crowd) accepted += acceptedByServer(fd, port) ? 1 : 0;
  EXPECT_EQ(accepted, cap) << "clients accepted beyond the cap";

  // Those beyond the cap give up; a new client's request waits behind the cap
  // and is answered once one of the crowd leaves.
  for (int& fd : crowd) {
    if (!acceptedByServer(fd, port)) {
      close(fd);
      fd = -1;
    }
  }
  auto waiting = std::async(std::launch::async, [&] { return serves(kEventMs); });
  close(crowd.front());
  crowd.front() = -1;
  EXPECT_TRUE(waiting.get()) << "a client waiting behind the cap was not served after one left";

  closeAll();
  EXPECT_TRUE(waitFor([&] { return openServerSides(port) == 0; }, kEventDeadline))
      << openServerSides(port) << " connections of the crowd stay open in the server";
}

}  // namespace zelor::test
