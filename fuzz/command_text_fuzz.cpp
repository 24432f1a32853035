// Text command frames of ports 29999 and 30003: the input arrives in several
// receives, cut where its first bytes say; after each, every complete command
// is cut off and its arguments split, and a pending text past the 64 KiB
// limit is dropped, as the port's loop does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/command_server/command_text.h"

using namespace zelor::modules;

namespace {
constexpr std::size_t kReceiveSize = 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Two cut points: up to three receives, each of any length.
  const std::size_t body = size - 2;
  const std::size_t cutA = body == 0 ? 0 : (data[0] * 257u) % (body + 1);
  const std::size_t cutB = body == 0 ? 0 : (data[1] * 263u) % (body + 1);
  const std::size_t first = cutA < cutB ? cutA : cutB;
  const std::size_t second = cutA < cutB ? cutB : cutA;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const std::size_t pieces[][2] = {{0, first}, {first, second}, {second, body}};

  std::string pending;
  for (const auto& piece : pieces) {
    // The port receives at most kReceiveSize bytes at a time.
    for (std::size_t at = piece[0]; at < piece[1] || (at == piece[0] && at == piece[1]);) {
      const std::size_t count = std::min(kReceiveSize, piece[1] - at);
      appendReceived(pending, bytes + at, count);
      at += count;
      while (hasCommand(pending)) {
        auto command = takeCommand(pending);
        if (!command) break;
        for (const std::string& arg : splitArguments(command->args)) {
          if (arg.find_first_of("(){} \r\n") != std::string::npos) std::abort();
        }
        if (command->name.find_first_of("() \r\n") != std::string::npos) std::abort();
      }
      if (hasCommand(pending)) std::abort();  // a complete command left behind
      if (pending.size() > kPendingTextLimit) pending.clear();
      if (count == 0) break;
    }
  }
  return 0;
}
