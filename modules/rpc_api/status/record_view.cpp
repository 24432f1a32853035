/*
 * Reads a few fields of the data server's real-time record from shared memory, accepting them only
 * while the map's validity flag is 1 both before and after the reads. Callers take one snapshot,
 * retry briefly through a rewrite, or poll every 2 ms for records with newer stamps until a
 * predicate holds. Stamps are compared with wall-clock milliseconds from recordClockNow.
 */
#include "modules/rpc_api/status/record_view.h"

#include <time.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "lib/common/ipc/robot_map.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPollPeriod = 2ms;

template <typename T>
T fieldOf(const RealTimeData_t* record, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  return std::atomic_ref<T>(*const_cast<T*>(reinterpret_cast<const T*>(bytes + offset)))
      .load(std::memory_order_acquire);
}

std::uint16_t flagOf(const robotMap& map) {
  return std::atomic_ref<std::uint16_t>(*map.recordValid()).load(std::memory_order_seq_cst);
}

}  // namespace

bool recordWritten() {
  const robotMap& map = robotMap::instance();
  const RealTimeData_t* record = map.record();
  // The marker field holds kRealTimeTestValue only once the server has written the record.
  return record != nullptr && fieldOf<std::uint64_t>(record, offsetof(RealTimeData_t, TestValue)) == kRealTimeTestValue;
}

std::optional<RecordView> readRecordView() {
  const robotMap& map = robotMap::instance();
  const RealTimeData_t* record = map.record();
  if (record == nullptr || !recordWritten() || flagOf(map) != 1) return std::nullopt;
  RecordView view;
  view.stamp = fieldOf<std::uint64_t>(record, offsetof(RealTimeData_t, TimeStamp));
  // RobotMode is stored as 64 bits and narrowed to 32.
  view.mode = static_cast<std::int32_t>(fieldOf<std::uint64_t>(record, offsetof(RealTimeData_t, RobotMode)));
  view.runQueued = fieldOf<std::uint8_t>(record, offsetof(RealTimeData_t, RunQueuedCmd));
  view.paused = fieldOf<std::uint8_t>(record, offsetof(RealTimeData_t, PauseCmdFlag));
  // A rewrite that began meanwhile may have mixed the fields.
  if (flagOf(map) != 1) return std::nullopt;
  return view;
}

std::optional<RecordView> currentRecordView(std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    if (!recordWritten()) return std::nullopt;
    if (std::optional<RecordView> view = readRecordView()) return view;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::uint64_t recordClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // For example, 1000 s and 2,500,000 ns give 1,000,002 ms.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::optional<RecordView> awaitRecord(std::uint64_t after, std::chrono::milliseconds bound,
                                      const std::function<bool(const RecordView&)>& done) {
  const auto deadline = Clock::now() + bound;
  std::optional<RecordView> last;
  for (;;) {
    if (const std::optional<RecordView> view = readRecordView(); view && view->stamp > after) {
      // Each new stamp is judged once; on timeout the last new record is returned even if done
      // never held for it.
      if (!last || view->stamp != last->stamp) {
        last = view;
        if (done(*view)) return last;
      }
    }
    if (Clock::now() >= deadline) return last;
    std::this_thread::sleep_for(kPollPeriod);
  }
}

bool dragTeaching() {
  constexpr std::int32_t kDragOn = 1;
  // The record is consulted only when the drag word is not 1.
  if (robotMap::instance().loadWord(robot_map::kDragMode) == kDragOn) return true;
  const std::optional<RecordView> view = currentRecordView();
  return view && view->mode == kModeDrag;
}

}  // namespace zelor::modules::rpcExecuteApis
