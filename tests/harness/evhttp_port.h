#pragma once

// An evhttp server of a test bound to an ephemeral port on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <event2/http.h>

namespace zelor::test {

// Binds http to an ephemeral port on loopback: the bound socket, with port
// set to its number; nothing when it could not bind.
inline evhttp_bound_socket* bindEphemeralLoopback(evhttp* http, int& port) {
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", 0);
  if (bound == nullptr) return nullptr;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return nullptr;
  port = ntohs(addr.sin_port);
  return bound;
}

}  // namespace zelor::test
