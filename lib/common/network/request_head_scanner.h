#pragma once

// Finds where an HTTP request head ends, in bytes that arrive in pieces: at
// the first empty line after a non-empty one, a line ending in "\n" or
// "\r\n" as libevent reads them.

#include <cstddef>

namespace zelor::common::network {

class RequestHeadScanner {
 public:
  // Takes the next bytes of the head; true once it has ended (the bytes
  // after its end are not looked at).
  bool feed(const char* data, std::size_t size);
  bool ended() const { return ended_; }
  void reset() { *this = RequestHeadScanner(); }

 private:
  std::size_t lineLength_ = 0;  // without '\r'
  bool sawLine_ = false;
  bool ended_ = false;
};

}  // namespace zelor::common::network
