#pragma once

namespace spdlog {

// One line a thread holds back: it is written right before the next line
// that thread logs on any channel, or when the thread releases it. A thread
// takes a line's formatting off the road of a reply this way without the
// line coming after the ones it logs later.
class HeldLine {
 public:
  using Write = void (*)(const void* context);

  // Holds write(context) as the thread's line, after writing the one it held.
  // context must live until the line is written.
  static void hold(Write write, const void* context);
  // Writes the held line, if any.
  static void release() {
    if (tWrite != nullptr) writeHeld();
  }

 private:
  static void writeHeld();

  static inline thread_local Write tWrite = nullptr;
  static inline thread_local const void* tContext = nullptr;
};

}  // namespace spdlog
