#pragma once

// The app protocol of TCP port 6000: one client's framed messages relayed to
// the PLC application over router channel 26 and answered with what the PLC
// side writes on channel 27.
//
// Message: [4 opaque bytes][type BE16][body length BE16, at least 1][body].
// Answer: the request's bytes 0-5, then the channel-27 frame as read (its
// BE16 length included); a time-out answer ends after two zero bytes (one
// for type 9).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelor::modules::service {

class AppProtocol {
 public:
  static constexpr int kPort = 6000;
  static constexpr std::size_t kHeaderBytes = 8;
  static constexpr std::size_t kMaxBody = 2043;
  static constexpr std::size_t kMessageBytes = kHeaderBytes + kMaxBody;
  // Request frames, answers and the cycles' copies of a message.
  static constexpr std::size_t kFrameBytes = 1024;
  // Channel-27 frames that fit an answer behind the 6 header bytes.
  static constexpr std::size_t kAnswerFrameBytes = kFrameBytes - 6;
  static constexpr unsigned char kRequestChannel = 26;
  static constexpr unsigned char kAnswerChannel = 27;
  // How long after its time-out the answer to a request the PLC side has
  // read is still waited for (and dropped) before the next request goes out.
  // A PLC side that reads and never answers delays the next request by as
  // much; the transparent cycle's own 200 ms pause covers most of it.
  static constexpr std::chrono::milliseconds kLateAnswerWait{300};

  // Where the receive loop takes its bytes from: the client's socket, or any
  // byte stream of a test.
  class ByteStream {
   public:
    virtual ~ByteStream() = default;
    // 1 when bytes (or the end) can be read, 0 after timeoutMs without, -1 on failure.
    virtual int wait(int timeoutMs) = 0;
    // As recv: the bytes read, 0 at the end, -1 on failure.
    virtual ssize_t receive(void* buffer, std::size_t size) = 0;
  };

  enum class Received {
    kMessage,  // a whole message in the buffer
    kSilence,  // 10 s without data; the connection stays unless silent too long
    kEnd,      // the connection is over
  };

  AppProtocol() = default;
  // Stops and joins every thread the object started.
  virtual ~AppProtocol();
  AppProtocol(const AppProtocol&) = delete;
  AppProtocol& operator=(const AppProtocol&) = delete;

  // Serves port 6000 on the calling thread; returns when a socket call
  // fails or after StopServer.
  void StartServer();
  // From any thread: ends the accept loop (or makes StartServer return at
  // once), the client's connection and every cycle; joins nothing.
  void StopServer();
  // After StopServer and the end of StartServer: joins the connection
  // thread and the cycles.
  void JoinThreads();
  bool stopped() const { return stopping_.load(); }

  // A client's connection thread.
  void OnConnect(int fd);
  void Listen(int fd);

  // One message of the stream into message (kMessageBytes), its whole length
  // into length. fd only names the connection in the console lines.
  Received ReceiveMessage(ByteStream& stream, int fd, std::uint8_t* message, int& length);
  // Dispatches one whole message; false when it cannot be relayed and the
  // connection must end.
  bool OnMessage(int fd, const std::uint8_t* message, int length);

  void OnHeartbeat(int fd, const std::uint8_t* message, int length);
  bool OnConfig(int fd, const std::uint8_t* message, int length);
  bool OnTransparent(int fd, const std::uint8_t* message, int length);
  bool OnIoAoABZ(int fd, const std::uint8_t* message, int length);
  bool OnSetTCP(int fd, const std::uint8_t* message, int length);
  bool OnScanTCP(int fd, const std::uint8_t* message, int length);
  bool OnTransTCP(int fd, const std::uint8_t* message, int length);
  bool OnStopTCP(int fd, const std::uint8_t* message, int length);
  bool OnEndDevInfo(int fd, const std::uint8_t* message, int length);
  bool OnConfigSpiTCP(int fd, const std::uint8_t* message, int length);
  bool OnSpiTCP(int fd, const std::uint8_t* message, int length);

  // [type BE][len BE][data] written on the channel; the router's result.
  static int WriteToCodeSys(unsigned short type, unsigned char channel, const void* data, unsigned short len);

 private:
  enum class Cycle { kTransparent, kIoAoABZ, kTcp };
  struct Relay;

  // Writes one request on channel 26 (by write) and waits for its answer on
  // channel 27 (tries reads, intervalMs apart) into frame: the answer's
  // length, or 0. Answers are matched to requests by order: a request not
  // answered in time is taken back while the PLC side has not read it;
  // once read, its answer is owed, and the next exchange first waits for
  // that answer (at most kLateAnswerWait) and drops it, so that it is never
  // taken for the answer of a later request.
  template <typename Write>
  int exchange(Write write, std::uint8_t* frame, int tries, int intervalMs);
  void dropOwedAnswer();
  bool relayOnce(int fd, const std::uint8_t* message, const Relay& relay);
  bool relayModal(int fd, const std::uint8_t* message, int length, const Relay& relay, Cycle cycle);
  std::atomic<std::uint8_t>& flagOf(Cycle cycle);
  void runCycle(Cycle cycle, std::uint32_t connection, int fd, const std::vector<std::uint8_t>& message);
  // The connection is the one being served.
  bool connectionCurrent(std::uint32_t connection);
  // Sends an answer only while connection is the current one.
  void answerConnection(std::uint32_t connection, int fd, const std::uint8_t* data, std::size_t size);
  void endConnection(int fd);
  // Waits d while the cycle's flag is set and no stop was asked; false when
  // the cycle must end.
  bool cyclePause(std::atomic<std::uint8_t>& flag, std::chrono::milliseconds d);
  void wakeCycles();

  std::atomic<std::int32_t> m_client_count{0};
  std::atomic<std::int32_t> m_silence_count{0};
  std::atomic<std::uint8_t> m_connected{0};
  std::uint8_t m_message[kMessageBytes] = {};
  std::atomic<std::uint8_t> m_cycle_flag{0};
  std::atomic<std::uint8_t> m_ioaoabz_cycle_flag{0};
  std::atomic<std::uint8_t> m_tcp_cycle_flag{0};
  std::atomic<std::uint8_t> m_end_device{0};

  // Held from a request on channel 26 until its wait on channel 27 ends, so
  // that no relay takes another's answer.
  std::mutex relayMutex_;
  // Under relayMutex_: the PLC side read a request and has not answered it yet.
  bool answerOwed_ = false;
  std::chrono::steady_clock::time_point owedUntil_{};
  // Guards the current connection's number against its end while a cycle answers.
  std::mutex connectionMutex_;
  std::uint32_t connection_ = 0;
  int clientFd_ = -1;  // the connection's socket while it is open

  std::atomic<bool> stopping_{false};
  std::mutex serverMutex_;
  int serverFd_ = -1;
  std::thread connectionThread_;
  // One thread per cycle kind, started by the connection thread.
  std::mutex cycleMutex_;
  std::mutex cycleWakeMutex_;
  std::condition_variable cycleWake_;
  std::thread cycleThreads_[3];
};

}  // namespace zelor::modules::service
