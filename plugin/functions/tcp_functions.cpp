// Script TCP sockets: servers for one peer and clients.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "lib/common/network/listen_address.h"
#include "lib/common/network/socket_io.h"
#include "plugin/functions/script_sockets.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_lua.h"
#include "plugin/point_text.h"
#include "plugin/script_functions.h"

namespace net = zelor::common::network;
using script_sockets::SocketRecord;

namespace {

// The largest size a read may ask for.
constexpr lua_Integer kMaxReadSize = 1024 * 1024;
// Count of numbers in each coordinate table the vision reads return.
constexpr int kVisionValues = 6;
// Bytes dropped from the end of a single-point vision reply.
constexpr std::size_t kVisionTrailer = 4;

void shutClose(int fd) {
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

// Create results: a code, then the new id, or 0 when the code is not 0.
int pushCodeAndId(lua_State* L, int code, int id) {
  lua_pushinteger(L, code);
  lua_pushinteger(L, id);
  return 2;
}

int pushCodeAndNil(lua_State* L, int code) {
  lua_pushinteger(L, code);
  lua_pushnil(L);
  return 2;
}

// Stores the peer as dotted text and a host-order port in the record's remote fields.
void storePeer(SocketRecord& record, const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  record.remoteAddress = text;
  record.remotePort = ntohs(peer.sin_port);
}

// Codes: 1 socket failed, 2 bind failed, 3 listen failed; each later failure closes the socket.
// The port is bound on net::listenAddressIPv4(), and args.address is only recorded as the local
// address. No peer is accepted here; plugin_tcpStart does that.
int createServer(lua_State* L, const script_sockets::CreateArguments& args) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    CH15(kError, "Create socket:{}", std::strerror(errno));
    return pushCodeAndId(L, 1, 0);
  }
  const int on = 1;
  // SO_REUSEADDR lets the port be bound again while an earlier connection on it lingers in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = net::listenAddressIPv4();
  addr.sin_port = htons(static_cast<std::uint16_t>(args.port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CH15(kError, "Bind socket:{} and close server socket", std::strerror(errno));
    shutClose(fd);
    return pushCodeAndId(L, 2, 0);
  }
  if (listen(fd, 1) != 0) {
    CH15(kError, "Listen socket:{} and close server sokect", std::strerror(errno));
    shutClose(fd);
    return pushCodeAndId(L, 3, 0);
  }
  SocketRecord record;
  record.sfd = fd;
  record.localAddress = args.address;
  record.localPort = args.port;
  record.isServer = 1;
  const int id = script_sockets::insert(record);
  CH15(kInfo, "TcpServer create success! It's socket id:{}  port:{}, ip:{}, sfd:{}", id, args.port, args.address,
       fd);
  return pushCodeAndId(L, 0, id);
}

// Only makes the socket and records the target; plugin_tcpStart connects. Code 1 when the socket
// cannot be made.
int createClient(lua_State* L, const script_sockets::CreateArguments& args) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    CH15(kError, "Create socket:{}", std::strerror(errno));
    return pushCodeAndId(L, 1, 0);
  }
  SocketRecord record;
  record.sfd = fd;
  record.remoteAddress = args.address;
  record.remotePort = args.port;
  const int id = script_sockets::insert(record);
  CH15(kInfo, "TcpClient create success! It's socket id:{}  port:{}, ip:{}, sfd:{}", id, args.port, args.address,
       fd);
  return pushCodeAndId(L, 0, id);
}

// On Linux the receive time-out on the listening socket bounds how long accept waits; a time-out,
// like any accept error, gives 4 and keeps the earlier peer. Codes: 0 connected, 3 time-out not
// set, 4 accept failed.
int startServer(SocketRecord& record, std::uint32_t ms) {
  if (net::setSocketTimeout(record.sfd, SO_RCVTIMEO, ms) != 0) {
    CH15(kError, "Set socket timeout:{}", std::strerror(errno));
    return 3;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = accept(record.sfd, reinterpret_cast<sockaddr*>(&peer), &length);
  if (fd < 0) {
    CH15(kError, "Accept socket:{}", std::strerror(errno));
    return 4;
  }
  // A second start replaces the earlier peer.
  if (record.rwfd > 0) shutClose(record.rwfd);
  record.rwfd = fd;
  storePeer(record, peer);
  return 0;
}

// On Linux the send time-out bounds how long connect waits. The address must be dotted IPv4 text;
// a host name fails with 4 before any connect. On success reads and writes use sfd itself.
int startClient(SocketRecord& record, std::uint32_t ms) {
  if (net::setSocketTimeout(record.sfd, SO_SNDTIMEO, ms) != 0) {
    CH15(kError, "Set socket timeout:{}", std::strerror(errno));
    return 3;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(record.remotePort));
  if (inet_pton(AF_INET, record.remoteAddress.c_str(), &addr.sin_addr) != 1) {
    CH15(kError, "Connect socket:{}", "not an IPv4 address");
    return 4;
  }
  if (connect(record.sfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CH15(kError, "Connect socket:{}", std::strerror(errno));
    return 4;
  }
  record.rwfd = record.sfd;
  CH15(kInfo, "Connect server success");
  return 0;
}

// Receive of the vision reads: n bytes, 0 for a time-out (empty text), or a
// code: 1 bad arguments, 2 unknown, 3 time-out not set, 4 receive error,
// 5 peer closed (the socket is then gone).
struct VisionRead {
  int code = 0;
  std::vector<char> text;
};

// Arguments are the id and whole seconds; below 1 means the largest wait. On codes 1 to 4 the
// socket stays; only a closed peer removes it.
VisionRead visionReceive(lua_State* L) {
  VisionRead result;
  if (!lua_isinteger(L, 1) || !lua_isinteger(L, 2)) {
    CH15(kError, "Invalid params");
    result.code = 1;
    return result;
  }
  const int id = static_cast<int>(lua_tointeger(L, 1));
  SocketRecord* record = script_sockets::find(id);
  if (record == nullptr) {
    CH15(kError, "Socket not found");
    result.code = 2;
    return result;
  }
  const lua_Integer seconds = lua_tointeger(L, 2);
  if (seconds < 1) CH15(kInfo, "set socket timeout to max!");
  if (net::setSocketTimeout(record->rwfd, SO_RCVTIMEO, script_sockets::timeoutMs(static_cast<double>(seconds))) != 0) {
    CH15(kError, "Set socket timeout:{}", std::strerror(errno));
    result.code = 3;
    return result;
  }
  // One byte stays for the terminating zero.
  std::vector<char> buffer(script_sockets::kReadBuffer, '\0');
  // At most 2047 bytes per read; a longer message leaves its rest for the next read.
  const ssize_t n = recv(record->rwfd, buffer.data(), buffer.size() - 1, 0);
  if (n < 0) {
    const int error = errno;
    // A receive time-out is not an error here: the result is code 0 with an empty text holding
    // just its zero.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      result.text.assign(1, '\0');
      return result;
    }
    CH15(kError, "Read socket error:{}", std::strerror(error));
    result.code = 4;
    return result;
  }
  if (n == 0) {
    CH15(kError, "Remote socket closed");
    script_sockets::destroy(id);
    result.code = 5;
    return result;
  }
  // The text always ends with one zero byte, so its size is the byte count plus one.
  result.text.assign(buffer.begin(), buffer.begin() + n);
  result.text.push_back('\0');
  return result;
}

void pushNumbers(lua_State* L, const double* values, int count) {
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

// The first six comma-separated fields of a point text; missing ones are 0.
void multiPointValues(const std::string& text, double* values) {
  std::size_t at = 0;
  for (int i = 0; i < kVisionValues; ++i) {
    values[i] = 0;
    // A position past the end marks the text used up: for "1.5,2,3" (7 bytes) the fields "1.5",
    // "2", "3" give 1.5, 2, 3, at becomes 8, and the fourth to sixth values keep 0. An empty
    // field, as in "1,,3", gives 0 from strtod.
    if (at > text.size()) continue;
    const std::size_t comma = text.find(',', at);
    const std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    values[i] = std::strtod(field.c_str(), nullptr);
    std::printf("dpoint[%d] = %f, %s\n", i, values[i], field.c_str());
    at = comma == std::string::npos ? text.size() + 1 : comma + 1;
  }
}

}  // namespace

// Returns 1 and 0 for bad arguments, else the server or client result.
int plugin_tcpCreate(lua_State* L) {
  script_sockets::CreateArguments args;
  if (!script_sockets::createArguments(L, args)) {
    CH15(kError, "Invalid params");
    return pushCodeAndId(L, 1, 0);
  }
  return args.isServer ? createServer(L, args) : createClient(L, args);
}

int plugin_tcpStart(lua_State* L) {
  // The time-out may be any number of seconds, fractions included, unlike the reads, which take
  // whole seconds. Codes: 1 bad arguments, 2 unknown id, else the start code.
  if (!lua_isinteger(L, 1) || !lua_isnumber(L, 2)) {
    CH15(kError, "Invalid params");
    lua_pushinteger(L, 1);
    return 1;
  }
  const int id = static_cast<int>(lua_tointeger(L, 1));
  SocketRecord* record = script_sockets::find(id);
  if (record == nullptr) {
    CH15(kError, "Socket not found:{}", id);
    lua_pushinteger(L, 2);
    return 1;
  }
  const std::uint32_t ms = script_sockets::timeoutMs(lua_tonumber(L, 2));
  lua_pushinteger(L, record->isServer != 0 ? startServer(*record, ms) : startClient(*record, ms));
  return 1;
}

int plugin_tcpRead(lua_State* L) {
  int code = 0;
  const bool hasId = lua_isinteger(L, 1) != 0;
  const int id = hasId ? static_cast<int>(lua_tointeger(L, 1)) : 0;
  // Argument 3 equal to "string" returns the text; anything else returns the byte table. Argument
  // 4, when an integer, is the byte count asked for, at most 1 MiB; 0 or less, or none, reads up
  // to 2048.
  const bool asText = lua_gettop(L) > 2 && lua_type(L, 3) == LUA_TSTRING && std::strcmp(lua_tostring(L, 3), "string") == 0;
  const lua_Integer size = lua_isinteger(L, 4) ? lua_tointeger(L, 4) : 0;
  std::vector<char> buffer;
  ssize_t n = 0;
  SocketRecord* record = hasId ? script_sockets::find(id) : nullptr;
  // Codes: 1 bad arguments, 2 unknown id, 3 time-out not set, 4 receive failed (a time-out
  // included), 5 peer closed.
  if (!hasId || !lua_isinteger(L, 2) || size > kMaxReadSize) {
    CH15(kError, "Invalid params");
    code = 1;
  } else if (record == nullptr) {
    CH15(kError, "Socket not found");
    code = 2;
  } else {
    const lua_Integer seconds = lua_tointeger(L, 2);
    if (seconds < 1) CH15(kInfo, "set socket timeout to max!");
    if (net::setSocketTimeout(record->rwfd, SO_RCVTIMEO, script_sockets::timeoutMs(static_cast<double>(seconds))) !=
        0) {
      CH15(kError, "Set socket timeout:{}", std::strerror(errno));
      code = 3;
    } else {
      const std::size_t want = size > 0 ? static_cast<std::size_t>(size) : script_sockets::kReadBuffer;
      // With a size the buffer keeps one spare zero byte: size 10 gives 11 bytes and a receive of
      // at most 10. Without one all 2048 bytes may be filled.
      buffer.assign(size > 0 ? want + 1 : want, '\0');
      n = recv(record->rwfd, buffer.data(), want, 0);
      if (n < 0) {
        CH15(kError, "Read socket error:{}", std::strerror(errno));
        code = 4;
      } else if (n == 0) {
        CH15(kError, "Remote socket closed");
        code = 5;
      }
    }
  }
  if (code != 0) {
    // Every nonzero code closes and removes the socket when the id names one, so after any failed
    // read, a time-out included, the script must create the socket again.
    if (hasId && script_sockets::destroy(id)) CH15(kInfo, "socket closed!");
    return pushCodeAndNil(L, code);
  }
  lua_pushinteger(L, 0);
  script_sockets::pushReadResult(L, buffer.data(), static_cast<int>(n), asText);
  return 2;
}

int plugin_tcpReadVision(lua_State* L) {
  const VisionRead read = visionReceive(L);
  if (read.code != 0) return pushCodeAndNil(L, read.code);
  // The camera's last four bytes are a trailer.
  const std::size_t length = read.text.size() - 1;
  std::string text = length >= kVisionTrailer ? std::string(read.text.data(), length - kVisionTrailer) : std::string();
  double values[kVisionValues] = {};
  double point[4] = {};
  // The first four coordinates come from parsePointData only when it returns 0; otherwise all stay
  // 0, and entries 5 and 6 are always 0. Result: {coordinate = {six numbers}}.
  if (parsePointData(text.c_str(), point) == 0)
    for (int i = 0; i < 4; ++i) values[i] = point[i];
  lua_createtable(L, 0, 1);
  pushNumbers(L, values, kVisionValues);
  lua_setfield(L, -2, "coordinate");
  return 1;
}

int plugin_tcpReadMultiVision(lua_State* L) {
  const VisionRead read = visionReceive(L);
  if (read.code != 0) return pushCodeAndNil(L, read.code);
  std::vector<std::string> points;
  // Each point text becomes key coordinate0, coordinate1, ... in order; no points give an empty
  // table.
  parseMultiPointData(read.text.data(), points);
  lua_createtable(L, 0, static_cast<int>(points.size()));
  for (std::size_t k = 0; k < points.size(); ++k) {
    double values[kVisionValues];
    multiPointValues(points[k], values);
    pushNumbers(L, values, kVisionValues);
    const std::string key = "coordinate" + std::to_string(k);
    lua_setfield(L, -2, key.c_str());
    std::printf("\n <<<<< net_tcpread_multivision : point number: [%d],[%s] >>>>>>>\n", static_cast<int>(k),
                points[k].c_str());
  }
  return 1;
}

int plugin_tcpWrite(lua_State* L) {
  bool isText = false;
  std::string data;
  if (!lua_isinteger(L, 1) || !script_sockets::writeData(L, 2, isText, data)) {
    CH15(kError, "Invalid params");
    lua_pushinteger(L, 1);
    return 1;
  }
  SocketRecord* record = script_sockets::find(static_cast<int>(lua_tointeger(L, 1)));
  if (record == nullptr) {
    CH15(kError, "Socket not found");
    lua_pushinteger(L, 2);
    return 1;
  }
  // A text goes in one piece, a table in chunks; every piece whole.
  const std::size_t chunk = isText ? (data.empty() ? 1 : data.size()) : script_sockets::kTableChunk;
  bool failed = false;
  for (std::size_t at = 0; at < data.size() && !failed; at += chunk) {
    const std::size_t end = std::min(data.size(), at + chunk);
    for (std::size_t sent = at; sent < end && !failed;) {
      const int n = net::sendNoSignal(record->rwfd, data.data() + sent, static_cast<std::uint32_t>(end - sent));
      // A send of 0 or less ends the write with code 3; bytes already sent stay sent.
      if (n <= 0) failed = true;
      else sent += static_cast<std::size_t>(n);
    }
  }
  if (failed) {
    CH15(kError, "Write data error:{}", std::strerror(errno));
    lua_pushinteger(L, 3);
    return 1;
  }
  // Logs the text, or only the byte count for a table.
  CH15(kInfo, "Write data :{}     ", isText ? data : std::to_string(data.size()));
  lua_pushinteger(L, 0);
  return 1;
}

// Codes: 0 closed, 1 bad argument or unknown id.
int plugin_tcpDestroy(lua_State* L) {
  if (!lua_isinteger(L, 1)) {
    CH15(kError, "Invalid params");
    lua_pushinteger(L, 1);
    return 1;
  }
  const int id = static_cast<int>(lua_tointeger(L, 1));
  SocketRecord* record = script_sockets::find(id);
  if (record == nullptr) {
    CH15(kError, "Socket not found:{}", id);
    lua_pushinteger(L, 1);
    return 1;
  }
  CH15(kInfo, "socket->rwfd : {}, socket->isServer : {}", record->rwfd, record->isServer);
  if (record->isServer != 0 && record->rwfd > 0) CH15(kInfo, "############close Server socket->rwfd:{} ", record->rwfd);
  CH15(kInfo, "############close socket->sfd:{} ", record->sfd);
  script_sockets::destroy(id);
  lua_pushinteger(L, 0);
  return 1;
}
