#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zelor::common::network {

// TCP server whose accept thread holds exactly one client: a connection that
// arrives while a connected client holds the slot is closed at once. One that
// arrives after the client there has closed (its FIN) or reset is accepted
// and takes the slot the moment the owner frees it: the owner first reads
// what that client left, up to its end. Keep-alive ends a client that has
// given no sign of life for 21 s.
class TCPServer_TCPIP {
 public:
  TCPServer_TCPIP();
  // stop(): no accept thread or descriptor outlives the object.
  ~TCPServer_TCPIP();
  TCPServer_TCPIP(const TCPServer_TCPIP&) = delete;
  TCPServer_TCPIP& operator=(const TCPServer_TCPIP&) = delete;

  // Listens on any address at port (ip is not used) and starts the accept
  // thread: 0, or -1/-2/-3 when socket, bind or listen fail.
  int TCPServerStart(uint16_t port, std::string ip);
  // -1 before any client was accepted; len 0 sends up to the terminating zero.
  int sendData(const char* data, uint32_t len);
  // One recv with a receive time-out (0: no limit); -1 without a client, -3
  // when the time-out cannot be set. 0 or less: the owner calls closeRwfd.
  int recvData(char* buf, uint32_t size, uint32_t timeoutMs);
  // Frees the client slot: a client accepted while this one ended takes it
  // at once. close's result.
  int closeRwfd();
  // Ends and joins the accept thread, closes the listening and client sockets.
  void stop();
  // Ends and joins the accept thread only: no client comes any more (one
  // still waiting for the slot is closed), the one there stays.
  void stopAccepting();
  // Shuts the client's connection down without freeing its descriptor: a
  // recvData under way or to come returns 0.
  void shutdownClient();

  // Set by the first client and never cleared: not a test for a client now.
  bool isAccepted() const { return accepted_; }
  // A client holds the slot now.
  bool hasClient() const { return clientFd_ >= 0; }
  // No client, or the client's connection has ended both ways (its reset,
  // or shutdownClient): no answer reaches it any more. A half-close is no
  // end. Does not wait.
  bool clientHungUp() const;
  // The port given to TCPServerStart (0 before).
  uint16_t port() const { return port_; }

 private:
  void listenSubProcess();
  // The one decision on a new connection: refused while the client in the
  // slot is still connected. A client that has closed or reset sends
  // nothing more, so the owner's receives reach its end and free the slot.
  bool slotTaken();
  // Waits until the slot is free and puts fd there; false when the server
  // stops first.
  bool takeSlot(int fd);

  std::atomic<int> listenFd_{-1};
  std::atomic<int> clientFd_{-1};
  // Held while the slot changes hands and while the accept thread looks at
  // the client there, so that it never looks at a descriptor closed under it.
  std::mutex slotMutex_;
  std::condition_variable slotFreed_;
  // Counts the clients taken into the slot: the receive time-out last set,
  // and for which client, so that it is set once per client and value, not
  // before every receive. The two are the receiving thread's own.
  std::atomic<unsigned> clients_{0};
  unsigned timeoutClient_ = 0;
  std::uint32_t timeoutSetMs_ = 0;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> stopping_{false};
  uint16_t port_ = 0;
  std::thread acceptThread_;
};

}  // namespace zelor::common::network
