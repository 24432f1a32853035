#pragma once

// What a system test watches of a running PLC-runtime stand-in: its record
// segment, attached on first use, and the lines of a log channel, read all the
// time into the test's own copy so that a count misses no line.

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/log_channel_tap.h"
#include "sim/log_reader/log_queue_reader.h"
#include "sim/plc_host/host_records.h"

namespace zelor::test {

// Writes the host's records as the PLC would, through an attach of its own;
// false when the segment is not there.
template <typename Change>
bool changeHostRecords(key_t key, Change change) {
  const int id = shmget(key, 0, 0);
  if (id < 0) return false;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return false;
  change(*static_cast<zelor::sim::PlcHostRecords*>(at));
  shmdt(at);
  return true;
}

// The host's stop input (kStopInputAsserted or kStopInputReleased).
inline bool setHostStopInput(key_t key, std::uint8_t value) {
  return changeHostRecords(key, [&](zelor::sim::PlcHostRecords& r) {
    std::atomic_ref<std::uint8_t>(r.axesGroup.m_StopInput).store(value);
  });
}

// Digital input `number` (from 1) of the host's input image.
inline bool setHostInput(key_t key, int number, std::uint8_t value) {
  return changeHostRecords(
      key, [&](zelor::sim::PlcHostRecords& r) { std::atomic_ref<std::uint8_t>(r.di[number - 1]).store(value); });
}

class HostRecordsView {
 public:
  explicit HostRecordsView(key_t key) : key_(key) {}
  ~HostRecordsView() {
    if (records_ != nullptr) shmdt(records_);
  }
  HostRecordsView(const HostRecordsView&) = delete;
  HostRecordsView& operator=(const HostRecordsView&) = delete;

  // The host's records; the segment must exist by the first call, else the
  // test fails here (an exception) instead of writing through null.
  zelor::sim::PlcHostRecords& get() {
    if (records_ == nullptr) {
      const int id = shmget(key_, sizeof(zelor::sim::PlcHostRecords), 0);
      void* p = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (p == reinterpret_cast<void*>(-1)) throw std::runtime_error("the host's record segment is not there");
      records_ = static_cast<zelor::sim::PlcHostRecords*>(p);
    }
    return *records_;
  }

 private:
  key_t key_;
  zelor::sim::PlcHostRecords* records_ = nullptr;
};

class ChannelLines {
 public:
  explicit ChannelLines(int channel) : tap_(LogChannelTap::shared(channel)), from_(tap_->size()) {}

  // Lines read since the object was made that contain `text` (every line for
  // an empty text).
  int count(const std::string& text) { return tap_->count(text, from_); }

 private:
  // Reads all the time, without losing a line.
  std::shared_ptr<LogChannelTap> tap_;
  std::size_t from_;
};

}  // namespace zelor::test
