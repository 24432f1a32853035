#include "modules/exchange/queue_room.h"

#include <algorithm>

namespace interface {

namespace {

struct ThreadSlot {
  std::size_t packets = 0;
  bool asked = false;
  bool refused = false;
};

// The room reserved for the calling thread's command.
thread_local ThreadSlot reserved;

}  // namespace

std::uint32_t QueueRoom::afterLeftSpace(std::uint32_t answer, Clock::time_point now, bool othersQueue) {
  std::lock_guard lock(mutex_);
  if (answer > kWindow) {
    // Not an answer the kernel gives: nothing is counted on.
    bounded_ = false;
    return 0;
  }
  const bool trusted = bounded_ && !othersQueue && now - boundAt_ <= kFresh;
  boundAt_ = now;
  if (answer == kWindow) {
    bounded_ = true;
    bound_ = 0;
    return kRingSize;
  }
  const std::uint32_t fewer = kWindow - answer;
  const std::uint32_t more = kRingSize - answer;
  if (trusted && bound_ >= fewer && bound_ < more) {
    bound_ = fewer;
    return kRingSize - fewer;
  }
  // More entries than the bound allows, or no bound: someone queued unseen.
  bounded_ = true;
  bound_ = more;
  return answer;
}

void QueueRoom::queued(std::uint64_t total, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (totalKnown_ && total < total_) {
    // A kernel started anew: nothing to count from.
    bounded_ = false;
  } else if (bounded_) {
    // The first reply has no total before it: it counts the packet itself,
    // sent under the hold right after the answer.
    const std::uint64_t added = totalKnown_ ? total - total_ : 1;
    bound_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(kRingSize, bound_ + added));
    boundAt_ = now;
  }
  totalKnown_ = true;
  total_ = total;
}

void QueueRoom::forget() {
  std::lock_guard lock(mutex_);
  // Counted as queued: the bound stays one above what may wait. The next
  // reply's total counts it again, if it went in; one slot too many is safe.
  if (bounded_) bound_ = std::min(kRingSize, bound_ + 1);
}

QueueRoom& queueRoom() {
  static QueueRoom room;
  return room;
}

QueueReservation::QueueReservation(std::size_t packets)
    : outer_{reserved.packets, reserved.asked, reserved.refused} {
  reserved = ThreadSlot{packets, false, false};
}

QueueReservation::~QueueReservation() { reserved = ThreadSlot{outer_.packets, outer_.asked, outer_.refused}; }

Reserved takeReservedRoom(const std::function<bool(std::size_t)>& hasRoom) {
  if (reserved.refused) return Reserved::kRefused;
  if (reserved.packets == 0) return Reserved::kNone;
  if (!reserved.asked) {
    reserved.asked = true;
    if (!hasRoom(reserved.packets)) {
      reserved.refused = true;
      return Reserved::kRefused;
    }
  }
  --reserved.packets;
  return Reserved::kTaken;
}

bool reservedRoomRefused() { return reserved.refused; }

}  // namespace interface
