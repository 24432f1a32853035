/*
 * A reader thread started by the constructor connects to port 30004, joins the stream into
 * fixed-size records and publishes each complete one under mutex_ with a running count. It retries
 * every 50 ms while the connection fails or closes. Test threads read the newest record, the
 * count, or four doubles taken from the record, and the destructor stops and joins the reader.
 */
#pragma once

// A client of the 30004 stream that keeps the latest whole 1440-byte record,
// reconnecting while the port is not there yet.

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {

using Four = std::array<double, 4>;

inline constexpr std::size_t kFeedbackPacketBytes = 1440;
inline constexpr std::size_t kFeedbackPoseAt = 624;
inline constexpr std::size_t kFeedbackJointsAt = 432;

// Returns zeros when the packet is too short, as with the empty vector before any record has
// arrived; a pose read needs 624 + 32 = 656 bytes.
inline Four fourAt(const std::vector<char>& packet, std::size_t at) {
  Four v{};
  if (packet.size() >= at + sizeof v) std::memcpy(v.data(), packet.data() + at, sizeof v);
  return v;
}

class FeedbackClient {
 public:
  // reader_ is declared last, so the other members already exist when run() starts on the new
  // thread.
  FeedbackClient() : reader_([this] { run(); }) {}
  ~FeedbackClient() {
    stop_ = true;
    reader_.join();
  }
  FeedbackClient(const FeedbackClient&) = delete;
  FeedbackClient& operator=(const FeedbackClient&) = delete;

  std::size_t packets() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::vector<char> latest() {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  // The first packet whose count exceeds `after`.
  std::vector<char> next(std::size_t after, std::chrono::milliseconds timeout) {
    // Returns the newest record, which may be later than number after + 1 if several arrived;
    // returns an empty vector on time-out.
    if (!waitFor([&] { return packets() > after; }, timeout)) return {};
    return latest();
  }
  Four pose() { return fourAt(latest(), kFeedbackPoseAt); }
  Four joints() { return fourAt(latest(), kFeedbackJointsAt); }

 private:
  void run() {
    while (!stop_) {
      Client client(30004);
      if (!client.connected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      std::string pending;
      while (!stop_) {
        // Requests only the bytes the current record still lacks, so pending stays within one
        // record.
        const std::string got = client.read(kFeedbackPacketBytes - pending.size(), std::chrono::milliseconds(100));
        if (got.empty()) {
          // On a closed connection the partial record is dropped and the outer loop makes a new
          // Client.
          if (client.closedWithin(std::chrono::milliseconds(0))) break;
          continue;
        }
        pending += got;
        if (pending.size() < kFeedbackPacketBytes) continue;
        std::lock_guard lock(mutex_);
        latest_.assign(pending.begin(), pending.end());
        ++count_;
        pending.clear();
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<char> latest_;
  std::size_t count_ = 0;
  std::thread reader_;
};

}  // namespace zelor::test
