#pragma once

// What one HTTP server of the controller allows its clients (the data port
// and the file server): the sizes of a request, how long it may take, and
// how many connections it may hold at once, in all and from one peer.

#include <chrono>
#include <cstddef>

namespace zelor::common::network {

// Pendants, apps and tools at once.
inline constexpr std::size_t kHttpMaxClients = 32;
// The share of one peer: a pendant or a browser opens a few at a time.
inline constexpr std::size_t kHttpMaxClientsPerPeer = 8;

struct HttpLimits {
  std::size_t maxBodySize = 1 << 20;
  std::size_t maxHeadersSize = 64 << 10;
  // A connection that sends or takes nothing for this long is closed.
  int idleTimeoutS = 10;
  // From the first byte of a request to the end of its head.
  std::chrono::milliseconds headDeadline{std::chrono::seconds(10)};
  // From the first byte of a request to the start of its reply: the body,
  // and a reply that waits for a peer (a vision pose queued behind others).
  std::chrono::milliseconds requestDeadline{std::chrono::seconds(60)};
  std::size_t maxClients = kHttpMaxClients;
  std::size_t maxClientsPerPeer = kHttpMaxClientsPerPeer;
};

}  // namespace zelor::common::network
