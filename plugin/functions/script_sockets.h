#pragma once

// The script's TCP and UDP sockets, kept by id for the life of the process.

#include <cstdint>
#include <cstddef>
#include <string>

struct lua_State;

namespace script_sockets {

// Address texts are kept in 20-byte fields: longer ones are refused.
inline constexpr std::size_t kAddressField = 20;
// Bytes one read takes without a size of its own.
inline constexpr int kReadBuffer = 2048;
// Bytes per send of a table of byte values.
inline constexpr int kTableChunk = 100;

struct SocketRecord {
  int sfd = -1;
  int rwfd = -1;  // the connected socket; a client's is its sfd
  std::string localAddress;
  int localPort = -1;
  std::string remoteAddress;
  int remotePort = -1;
  int isServer = 0;
};

// The record of id, or null.
SocketRecord* find(int id);
// Stores the record under a new id: the current second, lowered while taken.
int insert(const SocketRecord& record);
// Shuts down and closes the record's sockets and removes it; false for an
// unknown id.
bool destroy(int id);
void remove(int id);

// Create arguments shared by TCP and UDP: boolean, address text (or number)
// shorter than the field, port 0..65535.
struct CreateArguments {
  bool isServer = false;
  std::string address;
  int port = 0;
};
bool createArguments(lua_State* L, CreateArguments& out);

// A time-out in seconds as milliseconds for a socket option; 0 or less is the
// largest wait.
std::uint32_t timeoutMs(double seconds);

// Data of a write (argument 2): a text up to its first zero byte, or a
// table's values cut to bytes in lua_next order. False when it is neither.
bool writeData(lua_State* L, int index, bool& isText, std::string& bytes);

// Pushes a read's result: the text when asText, else {size = n, buf = {...}}.
void pushReadResult(lua_State* L, const char* data, int n, bool asText);

}  // namespace script_sockets
