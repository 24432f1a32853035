// Port 6000: relaying the app's messages to the PLC side and back.
#include "modules/service/app_protocol.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/common/router/message_router.h"
#include "lib/common/util/write_all.h"

namespace zelor::modules::service {

namespace {

using router::MessageRouter;
using Bytes = std::vector<std::uint8_t>;

// The app message's header ends here. Bytes 4-5 hold its type, bytes 6-7 its body length, and byte
// kBodyAt starts the body.
constexpr int kBodyAt = static_cast<int>(AppProtocol::kHeaderBytes);
// Every answer to the app starts with the request's first 6 bytes, then carries the PLC side's
// frame.
constexpr std::size_t kAnswerHeaderBytes = 6;
// A cycle's request leaves out body bytes 0 to 2 (mode and two more).
constexpr int kCycleSkip = 3;

// Big-endian 16-bit value: bytes 0x01 0x02 give 258.
unsigned short be16(const std::uint8_t* at) { return static_cast<unsigned short>(at[0] << 8 | at[1]); }

// The whole answer, or as much as the app took; never SIGPIPE.
using common::util::sendAll;

// Reads channel 27 up to tries times, sleeping after each empty read: the
// frame's length, or 0.
int awaitAnswer(std::uint8_t* frame, int tries, int intervalMs) {
  // Makes at most tries reads. With 3 tries and 50 ms that is about 150 ms of sleeping before 0
  // comes back, the figure the time-out logs print.
  for (int i = 0; i < tries; ++i) {
    const int got = MessageRouter::Instance()->Read(AppProtocol::kAnswerChannel, frame, AppProtocol::kAnswerFrameBytes);
    if (got > 0) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
  return 0;
}

// Dumps the frame in hex on stdout: bytes 0x0a and 0xff print as "0a ff ".
void printReply(const char* name, const std::uint8_t* frame, int length) {
  std::printf("[AppProtocol::%s]: reply len: %d\n", name, length);
  for (int i = 0; i < length; ++i) std::printf("%02x ", frame[i]);
  std::printf("\n");
}

// The request's header and the frame. Sized once: GCC 12 at -O3 flags the
// unreachable in-place branch of an insert at the end of a full vector
// (-Warray-bounds), though no byte is written out of bounds.
Bytes answerOf(const std::uint8_t* header, const std::uint8_t* frame, std::size_t frameLength) {
  Bytes answer(kAnswerHeaderBytes + frameLength);
  std::memcpy(answer.data(), header, kAnswerHeaderBytes);
  // An empty frame leaves just the six header bytes.
  if (frameLength > 0) std::memcpy(answer.data() + kAnswerHeaderBytes, frame, frameLength);
  return answer;
}

// A request frame of frameBytes fits the fixed request buffer.
bool fits(const char* name, std::size_t frameBytes) {
  // Over the limit, the callers return false from the message handler.
  if (frameBytes <= AppProtocol::kFrameBytes) return true;
  std::printf("[AppProtocol::%s] request of %zu bytes over %zu, connection closed.\n", name, frameBytes,
              AppProtocol::kFrameBytes);
  return false;
}

}  // namespace

// One relay: what goes on channel 26 and how long channel 27 is waited for.
struct AppProtocol::Relay {
  const char* name;
  unsigned short type;
  bool raw;                // message bytes 4 on, as they are
  int dataAt;              // else [type][dataLength][data at dataAt]
  int dataLength;
  // The number of reads of channel 27 and the sleep after each empty one.
  int tries;
  int intervalMs;
  std::size_t timeoutBytes;  // 0: no answer on a time-out
  // Only adds a log line before the answer; the bytes sent are the same.
  bool replyToAppLine;
};

// Packs the type and data into one frame and writes it to the channel. Returns what the router's
// Write returns.
int AppProtocol::WriteToCodeSys(unsigned short type, unsigned char channel, const void* data, unsigned short len) {
  std::uint8_t frame[kFrameBytes] = {};
  // The 4 packed header bytes must fit with the data: for a len above kFrameBytes - 4, nothing is
  // sent and 0 comes back.
  if (len + 4u > sizeof frame) return 0;
  const int length = MessageRouter::PackDataToCodeSys(type, data, len, frame);
  return MessageRouter::Instance()->Write(channel, frame, static_cast<unsigned short>(length));
}

bool AppProtocol::OnMessage(int fd, const std::uint8_t* message, int length) {
  // Kept only with a non-empty body, a total within kMessageBytes, and bytes 6-7 equal to the
  // body's length. A 5-byte body needs 5 there.
  if (length <= kBodyAt || static_cast<std::size_t>(length) > kMessageBytes ||
      be16(message + 6) != length - kBodyAt) {
    std::printf("[AppProtocol::OnMessage] malformed message of %d bytes\n", length);
    return false;
  }
  // Bytes 4-5 choose the handler. Unknown types are ignored and return true, as a handled message
  // does.
  switch (be16(message + 4)) {
    case 1:
      OnHeartbeat(fd, message, length);
      return true;
    case 2:
      return OnConfig(fd, message, length);
    case 3:
      return OnTransparent(fd, message, length);
    case 4:
      return OnIoAoABZ(fd, message, length);
    case 5:
      return OnSetTCP(fd, message, length);
    case 6:
      return OnScanTCP(fd, message, length);
    case 7:
      return OnTransTCP(fd, message, length);
    case 8:
      return OnStopTCP(fd, message, length);
    case 9:
      return OnEndDevInfo(fd, message, length);
    case 10:
      return OnConfigSpiTCP(fd, message, length);
    case 11:
      return OnSpiTCP(fd, message, length);
    default:
      return true;
  }
}

void AppProtocol::OnHeartbeat(int fd, const std::uint8_t* message, int length) {
  // A heartbeat resets the silence count and is echoed back unchanged.
  m_silence_count = 0;
  sendAll(fd, message, static_cast<std::size_t>(length));
}

bool AppProtocol::OnConfig(int fd, const std::uint8_t* message, int length) {
  // Raw relay: the message from byte 4 on (type, length and body) goes to the PLC side as it is. A
  // time-out still answers 8 bytes: the 6 header bytes and two zeros.
  return relayOnce(fd, message, Relay{"OnConfig", 2, true, 4, length - 4, 3, 50, 8, false});
}

bool AppProtocol::OnConfigSpiTCP(int fd, const std::uint8_t* message, int length) {
  return relayOnce(fd, message, Relay{"OnConfigSpiTCP", 10, true, 4, length - 4, 3, 50, 8, false});
}

bool AppProtocol::OnSetTCP(int fd, const std::uint8_t* message, int length) {
  // Packed relay of the whole body under type 5; the PLC side gets 4 more bytes than the body.
  return relayOnce(fd, message, Relay{"OnSetTCP", 5, false, kBodyAt, length - kBodyAt, 3, 50, 8, false});
}

bool AppProtocol::OnScanTCP(int fd, const std::uint8_t* message, int length) {
  return relayOnce(fd, message, Relay{"OnScanTCP", 6, false, kBodyAt, length - kBodyAt, 3, 50, 8, false});
}

bool AppProtocol::OnStopTCP(int fd, const std::uint8_t* message, int length) {
  return relayOnce(fd, message, Relay{"OnStopTCP", 8, false, kBodyAt, length - kBodyAt, 3, 50, 8, false});
}

bool AppProtocol::OnEndDevInfo(int fd, const std::uint8_t* message, int /*length*/) {
  // Stored before the relay. A transparent cycle reads it when it starts, and mode 2 of that cycle
  // clears it.
  m_end_device = message[kBodyAt];
  // Relays one body byte only; a time-out answers 7 bytes.
  return relayOnce(fd, message, Relay{"OnEndDevInfo", 9, false, kBodyAt, 1, 3, 50, 7, true});
}

bool AppProtocol::OnSpiTCP(int fd, const std::uint8_t* message, int length) {
  std::printf("[AppProtocol::OnSpiTCP] m_cycle_flag:%d...........\n", m_cycle_flag.load());
  std::printf("[AppProtocol::OnSpiTCP]: Write To CodeSys, count: %d\n", 0);
  // Skips the body's first byte and waits for up to 15 reads of 50 ms. A time-out gets no answer
  // at all.
  const bool relayed = relayOnce(fd, message, Relay{"OnSpiTCP", 11, false, kBodyAt + 1, length - kBodyAt - 1, 15, 50, 0, false});
  std::puts("exit AppProtocol::OnSpiTCP .");
  return relayed;
}

bool AppProtocol::OnTransparent(int fd, const std::uint8_t* message, int length) {
  // Body byte 0 is the mode that relayModal reads; the relayed data starts after it.
  return relayModal(fd, message, length, Relay{"OnTransparent", 3, false, kBodyAt + 1, length - kBodyAt - 1, 5, 100, 8, false},
                    Cycle::kTransparent);
}

bool AppProtocol::OnIoAoABZ(int fd, const std::uint8_t* message, int length) {
  return relayModal(fd, message, length, Relay{"OnIoAoABZ", 4, false, kBodyAt + 1, length - kBodyAt - 1, 5, 100, 8, false},
                    Cycle::kIoAoABZ);
}

bool AppProtocol::OnTransTCP(int fd, const std::uint8_t* message, int length) {
  // A single TCP relay waits 3 × 50 ms, shorter than the 5 × 100 ms of the transparent and IoAoABZ
  // relays.
  return relayModal(fd, message, length, Relay{"OnTransTCP", 7, false, kBodyAt + 1, length - kBodyAt - 1, 3, 50, 8, false},
                    Cycle::kTcp);
}

template <typename Write>
int AppProtocol::exchange(Write write, std::uint8_t* frame, int tries, int intervalMs) {
  // Handlers and cycle threads make one exchange at a time, so a frame read from channel 27
  // answers the request just written.
  std::lock_guard lock(relayMutex_);
  // An earlier request whose answer never came may still be answered. That frame is read off
  // first, so it is not taken as this request's answer.
  if (answerOwed_) dropOwedAnswer();
  write();
  const int got = awaitAnswer(frame, tries, intervalMs);
  if (got > 0) return got;
  // Still unread: taken back, the PLC side never acts on it and owes nothing.
  std::uint8_t unread[kFrameBytes + 2];
  // Only a request already gone from channel 26 reached the PLC side. Its answer is then owed
  // until kLateAnswerWait has passed.
  if (MessageRouter::Instance()->ReadNoBlock(kRequestChannel, unread, sizeof unread) > 0) return 0;
  answerOwed_ = true;
  owedUntil_ = std::chrono::steady_clock::now() + kLateAnswerWait;
  return 0;
}

void AppProtocol::dropOwedAnswer() {
  // Any frame the PLC side may write, so that none is left behind.
  std::vector<std::uint8_t> late(MessageRouter::kChannelBytes);
  for (;;) {
    // Polls every 5 ms until a frame arrives or the deadline passes. One late frame ends the wait,
    // and the debt is cleared either way.
    const int got = MessageRouter::Instance()->Read(kAnswerChannel, late.data(), late.size());
    if (got > 0) {
      std::printf("[AppProtocol] late answer of %d bytes to an earlier request dropped\n", got);
      break;
    }
    if (std::chrono::steady_clock::now() >= owedUntil_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  answerOwed_ = false;
}

bool AppProtocol::relayOnce(int fd, const std::uint8_t* message, const Relay& relay) {
  // Raw relays send dataLength bytes, and packed ones add 4: a 10-byte body becomes a 14-byte
  // frame.
  const std::size_t frameBytes = relay.raw ? static_cast<std::size_t>(relay.dataLength) : 4u + relay.dataLength;
  // Checked before the lock and the write, so a too-large request reaches neither channel.
  if (!fits(relay.name, frameBytes)) return false;
  std::uint8_t frame[kFrameBytes];
  const int got = exchange(
      [&] {
        if (relay.raw) {
          MessageRouter::Instance()->Write(kRequestChannel, message + relay.dataAt,
                                           static_cast<unsigned short>(relay.dataLength));
        } else {
          WriteToCodeSys(relay.type, kRequestChannel, message + relay.dataAt,
                         static_cast<unsigned short>(relay.dataLength));
        }
      },
      frame, relay.tries, relay.intervalMs);
  if (got > 0) {
    printReply(relay.name, frame, got);
    if (relay.replyToAppLine) std::printf("[AppProtocol::%s]: reply to app\n", relay.name);
    const Bytes answer = answerOf(message, frame, static_cast<std::size_t>(got));
    sendAll(fd, answer.data(), answer.size());
    return true;
  }
  std::printf("[AppProtocol::%s] timeout 150ms, no data !!!!!!!!!\n", relay.name);
  // With timeoutBytes 8, the app gets the 6 header bytes and 2 zero bytes.
  if (relay.timeoutBytes > 0) {
    if (relay.replyToAppLine) std::printf("[AppProtocol::%s]: reply to app\n", relay.name);
    Bytes answer(message, message + kAnswerHeaderBytes);
    answer.resize(relay.timeoutBytes, 0);
    sendAll(fd, answer.data(), answer.size());
  }
  // A time-out does not close the connection: true either way.
  return true;
}

// Each cycle kind has its own flag; the transparent kind uses m_cycle_flag.
std::atomic<std::uint8_t>& AppProtocol::flagOf(Cycle cycle) {
  switch (cycle) {
    case Cycle::kIoAoABZ:
      return m_ioaoabz_cycle_flag;
    case Cycle::kTcp:
      return m_tcp_cycle_flag;
    case Cycle::kTransparent:
      break;
  }
  return m_cycle_flag;
}

bool AppProtocol::relayModal(int fd, const std::uint8_t* message, int length, const Relay& relay, Cycle cycle) {
  // The mode is body byte 0: 0 relays once, 1 starts the cycle, 2 stops it, and any other value is
  // ignored.
  const int mode = message[kBodyAt];
  std::atomic<std::uint8_t>& flag = flagOf(cycle);
  switch (mode) {
    case 0:
      std::printf("[AppProtocol::%s] mode is 0\n", relay.name);
      return relayOnce(fd, message, relay);
    case 1: {
      std::printf("[AppProtocol::%s] mode is 1\n", relay.name);
      // A cycle of this kind is already running. The repeated start is dropped without an answer.
      if (flag != 0) {
        std::printf("[AppProtocol::%s] mode cycle is ing, return\n", relay.name);
        return true;
      }
      // The cycle relays the body from byte 3 on, so fewer than 3 body bytes cannot start one.
      if (length - kBodyAt < kCycleSkip) {
        std::printf("[AppProtocol::%s] body of %d bytes, too short for a cycle: not started\n", relay.name,
                    length - kBodyAt);
        return true;
      }
      // The whole message, header included, must fit kFrameBytes.
      if (!fits(relay.name, static_cast<std::size_t>(length))) return false;
      std::uint32_t connection = 0;
      {
        std::lock_guard lock(connectionMutex_);
        // Taken now, so the thread can tell later whether the client that started it is still the
        // one connected.
        connection = connection_;
      }
      // The thread works on its own copy of the message, held by the lambda through the shared
      // pointer.
      auto copy = std::make_shared<Bytes>(message, message + length);
      std::lock_guard lock(cycleMutex_);
      // Once stopping_ is set, no new cycle thread starts.
      if (stopping_) return true;
      // The same cycle's last thread, told to end by its cleared flag, ends
      // before the flag is set again: one thread per flag.
      std::thread& thread = cycleThreads_[static_cast<int>(cycle)];
      if (thread.joinable()) thread.join();
      // Set before the thread starts, so runCycle's first loop test sees it. A failed start clears
      // it again.
      flag = 1;
      try {
        thread = std::thread([this, cycle, connection, fd, copy] { runCycle(cycle, connection, fd, *copy); });
      } catch (const std::system_error& error) {
        std::printf("[AppProtocol::%s] no thread for the cycle: %s\n", relay.name, error.what());
        flag = 0;
      }
      return true;
    }
    case 2:
      // Clearing the flag and waking the cycles ends a running cycle at its current pause rather
      // than after it.
      flag = 0;
      if (cycle == Cycle::kTransparent) m_end_device = 0;
      wakeCycles();
      return true;
    default:
      return true;
  }
}

void AppProtocol::runCycle(Cycle cycle, std::uint32_t connection, int fd, const Bytes& message) {
  // Indexed by the Cycle value, so this order must match the enum's.
  static constexpr const char* kNames[] = {"TransportCycle", "TransportIoAoABZCycle", "TransportTCPCycle"};
  const char* name = kNames[static_cast<int>(cycle)];
  const bool transparent = cycle == Cycle::kTransparent;
  // Transparent cycles repeat every 200 ms and the others every 1000 ms, unless woken early.
  const auto pause = transparent ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000);
  const unsigned short type = be16(message.data() + 4);
  // The cycle's data skips the mode and two more body bytes: a body of 10 bytes sends 7.
  const std::uint8_t* data = message.data() + kBodyAt + kCycleSkip;
  const auto dataLength = static_cast<unsigned short>(message.size() - kBodyAt - kCycleSkip);
  // Read once at the start. With an end device set, a transparent cycle sends only on its first
  // pass and then just waits.
  const bool everyPass = !transparent || m_end_device == 0;
  std::atomic<std::uint8_t>& flag = flagOf(cycle);
  // Ends with its flag, or with the connection that started it: a cycle of a
  // gone client never runs on into the next client's.
  for (bool first = true; flag != 0 && connectionCurrent(connection); first = false) {
    if (first || everyPass) {
      std::uint8_t frame[kFrameBytes];
      // Each pass waits for 3 reads of 50 ms, whatever the starting relay used.
      const int got = exchange([&] { WriteToCodeSys(type, kRequestChannel, data, dataLength); }, frame, 3, 50);
      if (got > 0) {
        if (!transparent) printReply(name, frame, got);
        const Bytes answer = answerOf(message.data(), frame, static_cast<std::size_t>(got));
        // Sent only while the starting connection is still current.
        answerConnection(connection, fd, answer.data(), answer.size());
      } else if (transparent) {
        std::printf("[AppProtocol::%s] timeout 150ms, no data !!!!!!!!!\n", name);
      }
    }
    // Returns false once stopping begins or the flag is cleared, ending the loop without another
    // exchange.
    if (!cyclePause(flag, pause)) break;
  }
  std::printf("exit AppProtocol::%s .\n", name);
}

bool AppProtocol::cyclePause(std::atomic<std::uint8_t>& flag, std::chrono::milliseconds d) {
  std::unique_lock lock(cycleWakeMutex_);
  // The predicate covers spurious wakeups and a notify sent before the wait began.
  cycleWake_.wait_for(lock, d, [&] { return stopping_.load() || flag == 0; });
  return !stopping_.load() && flag != 0;
}

void AppProtocol::wakeCycles() {
  { std::lock_guard lock(cycleWakeMutex_); }
  cycleWake_.notify_all();
}

bool AppProtocol::connectionCurrent(std::uint32_t connection) {
  std::lock_guard lock(connectionMutex_);
  // Both must hold: with no client connected, or a later client with another id, the cycle ends.
  return m_connected != 0 && connection == connection_;
}

void AppProtocol::answerConnection(std::uint32_t connection, int fd, const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(connectionMutex_);
  // The check and the send happen under one lock, so the connection id cannot change between them
  // through this mutex.
  if (m_connected != 0 && connection == connection_) sendAll(fd, data, size);
}

}  // namespace zelor::modules::service
