#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "lib/common/network/tcp_server_tcpip.h"
#include "modules/command_server/connection_jog.h"

namespace zelor::modules {

// The text command servers of ports 29999 and 30003: one client each, every
// command executed on the thread of the port that received it.
class tcpipCall {
 public:
  // Built on first use: fills the command table, opens both ports and starts
  // one command thread per port. Lives as long as the program.
  static tcpipCall& Instance();
  // Ends and joins both command threads (a command under way is finished),
  // then closes both ports; nothing when Instance was never used.
  static void Stop();

  tcpipCall(const tcpipCall&) = delete;
  tcpipCall& operator=(const tcpipCall&) = delete;

  // Dispatch of one command; reply arrives preset to "0,{}," and leaves with
  // the result text. Always 0.
  int callFunction(const std::string& name, const std::string& args, std::string& reply);

  // The loop of one port, until Stop.
  void CallProcess(zelor::common::network::TCPServer_TCPIP* server);

  static void registFunction();

 private:
  tcpipCall();
  ~tcpipCall();

  // Runs every complete command of the pending text; replies go to the
  // client only while deliver is set. jog keeps what they did to the jog.
  void runCommands(zelor::common::network::TCPServer_TCPIP* server, std::string& pending, bool deliver,
                   ConnectionJog& jog);

  // The client is gone or sent off (why, for the log): its slot is freed,
  // its last complete commands run, the jog it holds stops, then the port
  // pauses.
  void endClient(zelor::common::network::TCPServer_TCPIP* server, std::string& pending, ConnectionJog& jog,
                 std::string_view why);

  zelor::common::network::TCPServer_TCPIP server29999_;
  zelor::common::network::TCPServer_TCPIP server30003_;
  std::atomic<bool> stopping_{false};
  std::thread thread29999_;
  std::thread thread30003_;
};

}  // namespace zelor::modules
