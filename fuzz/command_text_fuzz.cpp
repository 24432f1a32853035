// Text command frames of ports 29999 and 30003: the input arrives in several
// receives, cut where its first bytes say, and every complete command is cut
// off and its arguments split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_server/command_text.h"

using namespace zelor::modules;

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
    appendReceived(pending, bytes + piece[0], piece[1] - piece[0]);
    while (hasCommand(pending)) {
      auto command = takeCommand(pending);
      if (!command) break;
      for (const std::string& arg : splitArguments(command->args)) {
        if (arg.find_first_of("(){} \r\n") != std::string::npos) std::abort();
      }
      if (command->name.find_first_of("() \r\n") != std::string::npos) std::abort();
    }
    if (pending.size() > kPendingTextLimit) std::abort();
  }
  return 0;
}
