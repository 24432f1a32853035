#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zelor::modules::rpcExecuteApis {

// What the handlers wait on in the data server's real-time record.
struct RecordView {
  std::uint64_t stamp = 0;  // the record's time stamp, wall-clock ms
  std::int32_t mode = 0;    // robot mode
  std::uint8_t runQueued = 0;
  std::uint8_t paused = 0;
};

inline constexpr std::int32_t kModeEnabled = 5;
inline constexpr std::int32_t kModeDrag = 6;
inline constexpr std::int32_t kModeAlarm = 9;

// Whether drag teaching is on, by the drag word or the robot mode: nothing
// queued runs then, and no program starts.
bool dragTeaching();

// The record as it stands, read while its validity flag holds; nothing while
// it is being rewritten or before the data server first wrote it.
std::optional<RecordView> readRecordView();

// The record as it stands, waiting out a rewrite under way (up to bound);
// nothing before the data server first wrote it or when the bound passed.
std::optional<RecordView> currentRecordView(std::chrono::milliseconds bound = std::chrono::milliseconds(50));

// True once the data server has written the record at least once.
bool recordWritten();

// The record's clock now (wall clock, ms).
std::uint64_t recordClockNow();

// Waits for records written after `after` (record clock) until `done` holds
// for one, or the bound passes. The last such record, or nothing when none
// came.
std::optional<RecordView> awaitRecord(std::uint64_t after, std::chrono::milliseconds bound,
                                      const std::function<bool(const RecordView&)>& done);

}  // namespace zelor::modules::rpcExecuteApis
