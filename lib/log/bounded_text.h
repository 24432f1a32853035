#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>

namespace zelor::log {

// Text written into a fixed buffer: each part is cut at the room left, the
// rest dropped. The terminating NUL is the caller's, after size().
class BoundedText {
 public:
  BoundedText(char* out, std::size_t room) : out_(out), room_(room) {}

  void put(const char* part, std::size_t size) {
    const std::size_t take = size < room_ - size_ ? size : room_ - size_;
    std::memcpy(out_ + size_, part, take);
    size_ += take;
  }
  // A missing text writes `missing` in its place.
  void put(const char* text, const char* missing) {
    if (text == nullptr) text = missing;
    put(text, std::strlen(text));
  }
  void put(int number) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    put(digits, static_cast<std::size_t>(end.ptr - digits));
  }

  std::size_t size() const { return size_; }

 private:
  char* out_;
  std::size_t room_;
  std::size_t size_ = 0;
};

}  // namespace zelor::log
