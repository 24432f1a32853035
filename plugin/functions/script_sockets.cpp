/*
 * Keeps the script's sockets in one process-wide table from id to record, built on first use, and
 * gives the TCP and UDP script functions their shared steps: checking create arguments, turning
 * time-outs into milliseconds, collecting write data and pushing read results. A record enters
 * through insert and leaves through destroy, which closes its sockets first, or through remove,
 * which only erases it.
 */
#include "plugin/functions/script_sockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include <lua.hpp>

#include "lib/common/network/socket_io.h"

namespace script_sockets {

namespace {

std::unordered_map<int, SocketRecord>& table() {
  static std::unordered_map<int, SocketRecord> sockets;
  return sockets;
}

void shutClose(int fd) {
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

}  // namespace

SocketRecord* find(int id) {
  auto found = table().find(id);
  return found != table().end() ? &found->second : nullptr;
}

int insert(const SocketRecord& record) {
  // Two sockets made in the same second get t and then t - 1, and so on downward.
  int id = static_cast<int>(std::time(nullptr));
  while (table().count(id) != 0) --id;
  table().emplace(id, record);
  return id;
}

bool destroy(int id) {
  SocketRecord* record = find(id);
  if (record == nullptr) return false;
  // A client's rwfd is its sfd, so closing sfd covers it; only a server's separate accepted socket
  // is closed on its own.
  if (record->isServer != 0 && record->rwfd > 0) shutClose(record->rwfd);
  if (record->sfd >= 0) shutClose(record->sfd);
  table().erase(id);
  return true;
}

void remove(int id) { table().erase(id); }

bool createArguments(lua_State* L, CreateArguments& out) {
  // Argument 1 must be a real boolean; lua_isstring also accepts a number, which lua_tolstring
  // turns into its text.
  if (lua_type(L, 1) != LUA_TBOOLEAN || !lua_isstring(L, 2) || !lua_isinteger(L, 3)) return false;
  std::size_t length = 0;
  const char* address = lua_tolstring(L, 2, &length);
  const lua_Integer port = lua_tointeger(L, 3);
  if (length >= kAddressField || std::strlen(address) != length || port < 0 || port > 0xFFFF) return false;
  out.isServer = lua_toboolean(L, 1) != 0;
  out.address = address;
  out.port = static_cast<int>(port);
  return true;
}

std::uint32_t timeoutMs(double seconds) {
  using zelor::common::network::kNoTimeLimitMs;
  // The negated test also sends NaN to the largest wait.
  if (!(seconds > 0)) return kNoTimeLimitMs;
  const double ms = std::floor(seconds * 1000.0);
  if (ms >= static_cast<double>(kNoTimeLimitMs)) return kNoTimeLimitMs;
  // 1.5 s gives 1500; 0.0004 s floors to 0 and becomes 1, so a positive time-out never turns into
  // 0.
  return ms < 1 ? 1u : static_cast<std::uint32_t>(ms);
}

bool writeData(lua_State* L, int index, bool& isText, std::string& bytes) {
  bytes.clear();
  if (lua_type(L, index) == LUA_TSTRING) {
    isText = true;
    bytes = lua_tostring(L, index);  // up to the first zero byte
    return true;
  }
  if (lua_type(L, index) != LUA_TTABLE) return false;
  isText = false;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // Each value keeps its low byte: 300 becomes 44, -1 becomes 255; a value with no integer form
    // gives 0.
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(lua_tointeger(L, -1) & 0xFF)));
    lua_pop(L, 1);
  }
  return true;
}

void pushReadResult(lua_State* L, const char* data, int n, bool asText) {
  if (asText) {
    lua_pushlstring(L, data, static_cast<std::size_t>(n));
    return;
  }
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, n);
  lua_setfield(L, -2, "size");
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; ++i) {
    // The unsigned cast keeps each byte in 0 to 255, stored in buf[1] to buf[n].
    lua_pushinteger(L, static_cast<unsigned char>(data[i]));
    lua_rawseti(L, -2, i + 1);
  }
  lua_setfield(L, -2, "buf");
}

}  // namespace script_sockets
