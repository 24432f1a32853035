// Script UDP sockets: a server answers the first peer it hears from.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "lib/common/network/listen_address.h"
#include "lib/common/network/socket_io.h"
#include "plugin/functions/script_sockets.h"
#include "lib/log/line_log.h"
#include "plugin/script_functions.h"

namespace net = zelor::common::network;
using script_sockets::SocketRecord;

namespace {

// "UDPWrite": no peer to reach, or nothing sent to it.
constexpr int kWriteFailed = 3;

// Create results: a code and the id, 0 when the code is not 0.
int pushCodeAndId(lua_State* L, int code, int id) {
  lua_pushinteger(L, code);
  lua_pushinteger(L, id);
  return 2;
}

int pushCode(lua_State* L, int code) {
  lua_pushinteger(L, code);
  return 1;
}

int pushCodeAndNil(lua_State* L, int code) {
  lua_pushinteger(L, code);
  lua_pushnil(L);
  return 2;
}

}  // namespace

int plugin_udpCreate(lua_State* L) {
  script_sockets::CreateArguments args;
  if (!script_sockets::createArguments(L, args)) {
    ZLOG_DEBUG("Invalid params");
    return pushCodeAndId(L, 1, 0);
  }
  // Made before the branch for both kinds; the codes differ: a server reports a failed socket as 2
  // and a failed bind as 3, a client reports a failed socket as 1, the same code as bad arguments.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  SocketRecord record;
  record.sfd = fd;
  // A datagram socket reads and writes on sfd, so rwfd is the same descriptor.
  record.rwfd = fd;
  if (args.isServer) {
    if (fd < 0) {
      ZLOG_DEBUG("create socket failed:%s", std::strerror(errno));
      return pushCodeAndId(L, 2, 0);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = net::listenAddressIPv4();
    addr.sin_port = htons(static_cast<std::uint16_t>(args.port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ZLOG_DEBUG("bind error:%s", std::strerror(errno));
      close(fd);
      return pushCodeAndId(L, 3, 0);
    }
    // A server's remote port stays -1 until its first datagram names the peer.
    record.isServer = 1;
    record.localAddress = args.address;
    record.localPort = args.port;
  } else {
    if (fd < 0) {
      ZLOG_DEBUG("Create socket:%s", std::strerror(errno));
      return pushCodeAndId(L, 1, 0);
    }
    record.remoteAddress = args.address;
    record.remotePort = args.port;
  }
  return pushCodeAndId(L, 0, script_sockets::insert(record));
}

int plugin_udpRead(lua_State* L) {
  if (!lua_isinteger(L, 1) || !lua_isinteger(L, 2)) {
    ZLOG_DEBUG("Invalid params");
    return pushCodeAndNil(L, 1);
  }
  // Text mode needs exactly three arguments with "string" third; any other count gives the byte
  // table.
  const bool asText =
      lua_gettop(L) == 3 && lua_type(L, 3) == LUA_TSTRING && std::strcmp(lua_tostring(L, 3), "string") == 0;
  const int id = static_cast<int>(lua_tointeger(L, 1));
  SocketRecord* record = script_sockets::find(id);
  if (record == nullptr) {
    ZLOG_DEBUG("Socket not found:%d", id);
    return pushCodeAndNil(L, 2);
  }
  // Whole seconds; 0 or less means the largest wait. A time-out fails recvfrom and returns code 4,
  // and the socket stays.
  const auto seconds = static_cast<double>(lua_tointeger(L, 2));
  if (net::setSocketTimeout(record->sfd, SO_RCVTIMEO, script_sockets::timeoutMs(seconds)) != 0) {
    ZLOG_DEBUG("Set socket timeout:%s", std::strerror(errno));
    return pushCodeAndNil(L, 3);
  }
  char buffer[script_sockets::kReadBuffer];
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // A datagram longer than 2048 bytes is cut to 2048 and its rest is lost; an empty datagram gives
  // n = 0 and an empty result.
  const ssize_t n = recvfrom(record->sfd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
  if (n < 0) {
    ZLOG_DEBUG("Read socket error:%s", std::strerror(errno));
    return pushCodeAndNil(L, 4);
  }
  if (record->isServer != 0) {
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    const int port = ntohs(peer.sin_port);
    // The first sender becomes the server's peer; a later datagram from any other address or port
    // is dropped with code 5. A client accepts any sender.
    if (record->remotePort == -1) {
      record->remoteAddress = address;
      record->remotePort = port;
    } else if (record->remotePort != port || record->remoteAddress != address) {
      ZLOG_DEBUG("datagram from another peer %s:%d", address, port);
      return pushCodeAndNil(L, 5);
    }
  }
  lua_pushinteger(L, 0);
  script_sockets::pushReadResult(L, buffer, static_cast<int>(n), asText);
  return 2;
}

int plugin_udpWrite(lua_State* L) {
  bool isText = false;
  std::string data;
  if (!lua_isinteger(L, 1) || !script_sockets::writeData(L, 2, isText, data)) {
    ZLOG_DEBUG("Invalid params");
    return pushCode(L, 1);
  }
  SocketRecord* record = script_sockets::find(static_cast<int>(lua_tointeger(L, 1)));
  if (record == nullptr) {
    ZLOG_DEBUG("Socket not found");
    return pushCode(L, 2);
  }
  // A server that has heard nothing yet has no peer, so the write fails with 3.
  if (record->remotePort == -1) {
    ZLOG_DEBUG("Client not found");
    return pushCode(L, kWriteFailed);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(record->remotePort));
  // A peer that cannot be addressed (a host name) or a datagram that cannot
  // be sent is the write's failure, as for "TCPWrite".
  if (inet_pton(AF_INET, record->remoteAddress.c_str(), &addr.sin_addr) != 1) {
    ZLOG_DEBUG("Write data error:%s", "not an IPv4 address");
    return pushCode(L, kWriteFailed);
  }
  // An empty text takes one pass with n = min(1, 0) = 0 and sends an empty datagram; a 250-byte
  // table goes as datagrams of 100, 100 and 50; an empty table sends nothing and returns 0.
  const std::size_t chunk = isText ? std::max<std::size_t>(data.size(), 1) : script_sockets::kTableChunk;
  for (std::size_t at = 0; at < data.size() || (isText && at == 0); at += chunk) {
    const std::size_t n = std::min(chunk, data.size() - at);
    if (sendto(record->sfd, data.data() + at, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
      ZLOG_DEBUG("Write data error:%s", std::strerror(errno));
      return pushCode(L, kWriteFailed);
    }
  }
  return pushCode(L, 0);
}
