#pragma once

#include <cstddef>
#include <string_view>

namespace zelor::common::util {

// Writes all size bytes at data to fd, writing again after a short write or
// a write a signal interrupted (EINTR). True when every byte went out; false
// at the first write that fails otherwise (errno as it left it, EAGAIN
// included) or takes nothing. Bytes already written stay written.
bool writeAll(int fd, const void* data, std::size_t size);

inline bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// writeAll for a socket, through send(2) with MSG_NOSIGNAL: a peer that has
// gone gives EPIPE, never SIGPIPE.
bool sendAll(int fd, const void* data, std::size_t size);

inline bool sendAll(int fd, std::string_view bytes) { return sendAll(fd, bytes.data(), bytes.size()); }

}  // namespace zelor::common::util
