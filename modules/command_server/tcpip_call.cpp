#include "modules/command_server/tcpip_call.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "lib/common/ipc/robot_map.h"
#include "modules/command_server/command_reply.h"
#include "modules/command_server/command_text.h"
#include "modules/command_server/text_commands.h"
#include "modules/module_log.h"
#include "modules/rpc_api/after_reply.h"
#include "modules/rpc_api/client_watch.h"

namespace zelor::modules {

namespace {

using namespace std::chrono_literals;
using zelor::common::network::TCPServer_TCPIP;

constexpr uint16_t kPortA = 29999;
constexpr uint16_t kPortB = 30003;
constexpr std::size_t kReceiveSize = 1024;
constexpr auto kIdlePause = 1ms;
constexpr auto kClosePause = 100ms;
constexpr char kTcpMode[4] = {'t', 'c', 'p', '\0'};

// The control-mode text of the status memory, bounded by its field.
std::string_view controlMode(const char* entry) {
  const char* text = entry + robot_map::kControlMode;
  return std::string_view(text, strnlen(text, robot_map::kControlModeSize));
}

// The error's text as strerror gives it in the C locale, without the
// message catalogue lookup strerror makes on every call (a line per receive).
const char* errorText(int error) {
  const char* text = strerrordesc_np(error);
  return text != nullptr ? text : std::strerror(error);
}

// A receive's line, held back while its commands are answered (see
// spdlog::HeldLine): written before the first line they log, or once the
// first reply is sent.
struct ReceivedLine {
  int at;
  int received;
  int error;
  std::string_view text;
};

void writeReceivedLine(const void* context) {
  const ReceivedLine& line = *static_cast<const ReceivedLine*>(context);
  spdlog::ombrel::basicLog(module_log::kChannel, line.at, "CallProcess", module_log::kInfo,
                           "ret : {} ,errno : {} ---- str:{} , buf : {}", line.received, line.error,
                           errorText(line.error), line.text);
}

// Writes the line a receive held, at the latest when the receive's turn ends.
class ReleaseHeldLine {
 public:
  ReleaseHeldLine() = default;
  ~ReleaseHeldLine() { spdlog::HeldLine::release(); }
  ReleaseHeldLine(const ReleaseHeldLine&) = delete;
  ReleaseHeldLine& operator=(const ReleaseHeldLine&) = delete;
};

}  // namespace

namespace {
// Set once by Instance; Stop finds the object here without building it.
std::atomic<tcpipCall*> gInstance{nullptr};
}  // namespace

tcpipCall& tcpipCall::Instance() {
  // Never destroyed: handlers of other threads may still reach it at exit.
  static tcpipCall* instance = [] {
    auto* made = new tcpipCall();
    gInstance = made;
    return made;
  }();
  return *instance;
}

void tcpipCall::Stop() {
  tcpipCall* instance = gInstance.load();
  if (instance == nullptr) return;
  instance->stopping_ = true;
  // No new client, then the present ones' reads end.
  instance->server29999_.stopAccepting();
  instance->server30003_.stopAccepting();
  instance->server29999_.shutdownClient();
  instance->server30003_.shutdownClient();
  if (instance->thread29999_.joinable()) instance->thread29999_.join();
  if (instance->thread30003_.joinable()) instance->thread30003_.join();
  instance->server29999_.stop();
  instance->server30003_.stop();
}

void tcpipCall::registFunction() {
  for (const CommandRow& row : commandRows()) funcMap[row.key] = row.handler;
}

tcpipCall::tcpipCall() {
  registFunction();
  server29999_.TCPServerStart(kPortA, "127.0.0.1");
  server30003_.TCPServerStart(kPortB, "127.0.0.1");
  thread29999_ = std::thread(&tcpipCall::CallProcess, this, &server29999_);
  thread30003_ = std::thread(&tcpipCall::CallProcess, this, &server30003_);
}

tcpipCall::~tcpipCall() { Stop(); }

int tcpipCall::callFunction(const std::string& name, const std::string& args, std::string& reply) {
  const char* entry = robotMap::instance().entry();
  if (std::memcmp(entry + robot_map::kControlMode, kTcpMode, sizeof kTcpMode) != 0) {
    if (const std::string_view mode = controlMode(entry); !mode.empty()) {
      MODULE_LOG(kInfo, "it is not in TCP mode,it is {}", mode);
    } else {
      // Before the data server has read the project's mode.
      MODULE_LOG(kInfo, "it is not in TCP mode,it is not yet known: the data server has not set the control mode");
    }
    reply = "-1,{},";
    return 0;
  }
  const auto found = funcMap.find(name);
  if (found == funcMap.end()) {
    MODULE_LOG(kInfo, "function named {} can not find ... params = {} \n", name, args);
    reply = "-10000,{},";
    return 0;
  }
  found->second(splitArguments(args), reply);
  return 0;
}

void tcpipCall::runCommands(TCPServer_TCPIP* server, std::string& pending, bool deliver, ConnectionJog& jog) {
  while (std::optional<CommandText> command = takeCommand(pending)) {
    // Every command is answered, one whose handler threw too.
    // Replies that go nowhere end their waits at once.
    const rpcExecuteApis::ClientWatch watch(
        [this, server, deliver] { return !deliver || stopping_.load() || server->clientHungUp(); });
    // The command's own lines that can wait are written once its reply is sent.
    rpcExecuteApis::AfterReply after;
    const std::string reply =
        replyTo(*command, [&](std::string& result) { callFunction(command->name, command->args, result); });
    jog.noteCommand();
    if (deliver) server->sendData(reply.data(), static_cast<uint32_t>(reply.size()));
    spdlog::HeldLine::release();
    after.write();
    MODULE_LOG(kInfo, "func = {} args = {} return = {}\n", command->name, command->args, reply);
  }
}

void tcpipCall::endClient(TCPServer_TCPIP* server, std::string& pending, ConnectionJog& jog, std::string_view why) {
  server->closeRwfd();
  // Beside the accept line on the console: the port is free for the next client.
  std::printf("[tcpipCall] port:%u client ended (%.*s), the port takes the next one\n",
              static_cast<unsigned>(server->port()), static_cast<int>(why.size()), why.data());
  // The client is gone: its complete commands still run, their replies go
  // nowhere (the port may hold the next client by now), and an incomplete
  // rest is never handed to that next client.
  runCommands(server, pending, false, jog);
  pending.clear();
  // After those commands, which may have started a jog, and before the
  // pause: a jog under way stops at once.
  jog.connectionEnded(why);
  std::this_thread::sleep_for(kClosePause);
}

void tcpipCall::CallProcess(TCPServer_TCPIP* server) {
  std::string pending;
  char buffer[kReceiveSize];
  ConnectionJog jog(server->port());
  while (!stopping_) {
    try {
      if (!server->hasClient()) {
        std::this_thread::sleep_for(kIdlePause);
        continue;
      }
      MODULE_LOG(kInfo, "tcpipCall::CallProcess 177;");
      std::memset(buffer, 0, sizeof buffer);
      // errno is the receive's own: a command's empty non-blocking queue drain
      // leaves ENOMSG behind, which is no receive error.
      errno = 0;
      const int received = server->recvData(buffer, kReceiveSize, 0);
      const int error = errno;
      const std::size_t count = received > 0 ? static_cast<std::size_t>(received) : 0;
      const ReceivedLine line{__LINE__, received, error, std::string_view(buffer, count)};
      const ReleaseHeldLine release;
      spdlog::HeldLine::hold(writeReceivedLine, &line);
      if (received > 0) {
        appendReceived(pending, buffer, count);
        runCommands(server, pending, true, jog);
        if (pending.size() > kPendingTextLimit) {
          MODULE_LOG(kInfo, "pending text of {} bytes holds no command, client closed", pending.size());
          endClient(server, pending, jog, "sent off: pending text over its limit");
        }
        continue;
      }
      // Only a receive that ends the client is worth an errno line.
      if (keepClientAfter(received, error)) continue;
      MODULE_LOG(kInfo, "errno : {} ---- str:{} ", error, errorText(error));
      const char* why = stopping_ ? "the server stops" : received == 0 ? "closed by the peer" : errorText(error);
      endClient(server, pending, jog, why);
    } catch (...) {
      MODULE_LOG(kInfo, "has exception .........  \n");
    }
  }
  // Stop may end the loop between two receives, with the client still there.
  jog.connectionEnded("the server stops");
}

}  // namespace zelor::modules
