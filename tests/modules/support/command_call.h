#pragma once
// One text command sent to brevan's command port as a client sends it, its
// reply read, and the packets brevan sent the data-server peer meanwhile.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {

// The requests the peer recorded after its first `from`.
inline std::vector<zelor::sim::PeerRequest> requestsSince(const zelor::sim::DataServerPeer& peer, std::size_t from) {
  const std::vector<zelor::sim::PeerRequest> all = peer.requests();
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

// Sends the command; returns its reply as the client reads it (as many bytes
// as expected has, or what came within the time), and the packets it made in
// sent, all of them.
inline std::string callCommand(Client& client, const zelor::sim::DataServerPeer& peer, const std::string& command,
                               const std::string& expected, std::vector<zelor::sim::PeerRequest>& sent,
                               std::chrono::milliseconds timeout = kEventDeadline) {
  const std::size_t before = peer.requests().size();
  const std::string reply = client.exchange(command, expected, timeout);
  sent = requestsSince(peer, before);
  return reply;
}

// The reply ends with the command's echo and ";".
inline bool endsWithEcho(const std::string& reply, const std::string& command) {
  const std::string echo = command + ";";
  return reply.size() >= echo.size() && reply.compare(reply.size() - echo.size(), echo.size(), echo) == 0;
}

// Sends the command; returns its reply read up to the command's echo and ";"
// (a reply of another length than expected does not run into the next one),
// or what came within the time.
inline std::string replyThroughEcho(Client& client, const std::string& command,
                                    std::chrono::milliseconds timeout = kEventDeadline) {
  client.send(command);
  std::string got;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && !endsWithEcho(got, command)) {
    got += client.read(1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
  return got;
}

// As above, with the packets the command made in sent.
inline std::string callThroughEcho(Client& client, const zelor::sim::DataServerPeer& peer, const std::string& command,
                                   std::vector<zelor::sim::PeerRequest>& sent,
                                   std::chrono::milliseconds timeout = kEventDeadline) {
  const std::size_t before = peer.requests().size();
  const std::string reply = replyThroughEcho(client, command, timeout);
  sent = requestsSince(peer, before);
  return reply;
}

}  // namespace zelor::test
