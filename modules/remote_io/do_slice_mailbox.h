#pragma once

// The latest DO slice of one device, handed from the loop that reads the DO
// image to the device's own thread, so that a device that is slow to answer
// holds only its own coil writes. A newer slice replaces one not yet taken,
// as a newer image on the router channel replaces an unread one.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "modules/remote_io/modbus_tcp_conf.h"

namespace zelor::modules::router {

class DoSliceMailbox {
 public:
  using Slice = std::array<std::uint8_t, kBitsPerSlave>;

  void post(const Slice& slice);
  // Waits until a slice is posted, the mailbox is closed, or until; true
  // with the slice in out.
  bool take(std::chrono::steady_clock::time_point until, Slice& out);
  // Wakes the taker for good: take returns at once from now on.
  void close();
  void reopen();
  bool closed();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  Slice slice_{};
  bool pending_ = false;
  bool closed_ = false;
};

}  // namespace zelor::modules::router
