#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace interface {

// How many more entries the kernel's command ring certainly takes. A queued
// packet that finds the ring full is not answered until an entry leaves it,
// and the data server gives it up only after 2 s: it is never sent without
// room.
//
// The kernel's left-space answer r (packet 247) is its free slots less 64
// while 64 or more are free, the free slots themselves below that: r stands
// for 64 - r entries waiting or for 128 - r. The reply of every queued packet
// carries the ring's enqueued total, which counts what every client queued,
// so the ring holds at most what it held at the last answer plus what was
// queued since (the first reply, with no total before it, counts itself).
// Where that bound rules the larger count out, the smaller one is taken;
// otherwise only r slots are counted on. The bound is trusted only while it
// is fresh and no other client (a robot program) may queue unseen between
// this program's commands.
class QueueRoom {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint32_t kRingSize = 128;
  static constexpr std::uint32_t kWindow = 64;
  // How long a bound is trusted without a new answer or reply.
  static constexpr std::chrono::milliseconds kFresh{1000};

  // Free slots certainly there when the kernel answered r at `now`;
  // othersQueue when another client may have queued since this program's
  // last queued packet was answered.
  std::uint32_t afterLeftSpace(std::uint32_t answer, Clock::time_point now, bool othersQueue);
  // A queued packet of this program was answered with the enqueued total.
  void queued(std::uint64_t total, Clock::time_point now);
  // A queued packet got no answer: whether it is in the ring is not known,
  // so it is counted as if it were.
  void forget();

 private:
  std::mutex mutex_;
  bool bounded_ = false;
  std::uint32_t bound_ = 0;  // entries waiting, at most
  Clock::time_point boundAt_{};
  bool totalKnown_ = false;
  std::uint64_t total_ = 0;  // the enqueued total the bound counts up to
};

// The program's one view of the kernel's ring.
QueueRoom& queueRoom();

// Room for the next `packets` queued packets sent on the calling thread,
// while the object lives (under the command hold that covers the packets):
// asked for all of them at once when the first is about to be sent, so that
// a command refused before it queues anything sends nothing. Nests: the
// innermost count is used.
class QueueReservation {
 public:
  explicit QueueReservation(std::size_t packets);
  ~QueueReservation();
  QueueReservation(const QueueReservation&) = delete;
  QueueReservation& operator=(const QueueReservation&) = delete;

 private:
  struct Slot {
    std::size_t packets = 0;
    bool asked = false;
    bool refused = false;
  };
  Slot outer_;
};

enum class Reserved {
  kNone,     // no reservation covers the packet: its room is the caller's to ask
  kTaken,    // room made sure of, counted off
  kRefused,  // the command's packets have no room: not sent
};

// For the next queued packet on the calling thread; hasRoom(n) is asked once
// per reservation, at its first packet.
Reserved takeReservedRoom(const std::function<bool(std::size_t)>& hasRoom);

// Whether the calling thread's reservation found no room: nothing of the
// command was queued, so there is nothing to put back.
bool reservedRoomRefused();

}  // namespace interface
