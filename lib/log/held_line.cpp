#include "lib/log/held_line.h"

namespace spdlog {

void HeldLine::hold(Write write, const void* context) {
  release();
  tWrite = write;
  tContext = context;
}

void HeldLine::writeHeld() {
  // Cleared first: the line it writes must not find itself still held.
  const Write write = tWrite;
  const void* const context = tContext;
  tWrite = nullptr;
  tContext = nullptr;
  write(context);
}

}  // namespace spdlog
