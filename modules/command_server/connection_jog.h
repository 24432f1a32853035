#pragma once

#include <cstdint>
#include <string_view>

namespace zelor::modules {

// A jog is a held key: the jog a connection's MoveJog started belongs to
// that connection, and the connection's end (the peer's close or reset, a
// keep-alive time-out or other receive error, the server sending the client
// off or stopping) releases the key and stops the jog as MoveJog() does.
// Only a jog that the connection's last jog command started and did not stop
// is held: a connection that never jogged, or stopped its own jog, ends
// without a stop (whose stop-and-clear would drop the queued moves of another
// client), and a jog started by another road (the pendant, the panel) is
// never held here. One per command port, used by that port's thread only.
class ConnectionJog {
 public:
  explicit ConnectionJog(std::uint16_t port) : port_(port) {}

  // After each command of the connection: takes what a MoveJog among them
  // did to the kernel's jog.
  void noteCommand();

  // The connection has ended for the reason given (for the log line): the
  // jog it holds is stopped, with one line on channel 15; nothing when it
  // holds none. The connection holds no jog afterwards.
  void connectionEnded(std::string_view why);

 private:
  std::uint16_t port_;
  bool holds_ = false;
};

}  // namespace zelor::modules
