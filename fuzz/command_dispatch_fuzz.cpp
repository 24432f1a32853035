// Every complete command of the input through the text ports' dispatch with
// the control mode "tcp": each row of the command table runs with fuzzed
// arguments, its packets answered at once by the data-server peer, whose arm
// runs the queue and switches its drives at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/command_server/command_text.h"
#include "modules/command_server/tcpip_call.h"
#include "fuzz/support/brevan_in_process.h"

namespace {
zelor::fuzz::BrevanInProcess* gBrevan = nullptr;
constexpr int kMaxCommands = 8;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gBrevan = new zelor::fuzz::BrevanInProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zelor::fuzz::BrevanInProcess::Input input(*gBrevan);
  std::string pending;
  zelor::modules::appendReceived(pending, reinterpret_cast<const char*>(data), size);
  auto& calls = zelor::modules::tcpipCall::Instance();
  for (int n = 0; n < kMaxCommands && zelor::modules::hasCommand(pending); ++n) {
    auto command = zelor::modules::takeCommand(pending);
    if (!command) break;
    std::string reply = "0,{},";
    // Replies are free text on the raw-text road (the data server's answer),
    // so only the call itself is the target here.
    calls.callFunction(command->name, command->args, reply);
  }
  return 0;
}
