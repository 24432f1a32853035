#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

struct Packet;

namespace zelor::modules::rpcExecuteApis {

// Whether the kernel's queue runs a move sent now: it runs it when the robot
// is enabled and its queue started, or holds it for a documented resume (a
// pause, which Continue() ends; an alarm, which ClearError() ends; not a
// joint limit alarm, whose jog out clears the queue). Otherwise
// (no status record yet, the robot not enabled, the queue stopped by End(),
// a script's stop or a stop-and-clear) the move would wait for nothing: the
// reason, for the refusal's log line. Before the first status record the
// data server's disabled word alone decides.
std::optional<std::string_view> queueRefusal();

// Whether the kernel's queue certainly has room for `packets` more queued
// packets, asked (packet 247) under the command hold that the caller keeps
// until they are sent: a packet sent without room would wait in the data
// server, the hold with it. False, logged, when it has not or the kernel did
// not answer.
bool queueHasRoom(std::size_t packets);

// A packet that queues a motion (or a timed wait between motions).
bool queuesMotion(std::uint16_t cmdId, std::uint8_t ctrl);

// Where the queue stands: the gate above refuses on kDisabled and kStopped,
// Sync() waits on kRuns and kPaused and ends on the others. A pressed
// emergency stop reads kDisabled, whatever the record says yet.
enum class QueueProgress {
  kRuns,      // moves run
  kPaused,    // a pause holds the queue: what is queued runs on Continue()
  kAlarm,     // an alarm is raised: what is queued waits for the clear
  kDisabled,  // the robot is not enabled: nothing queued runs
  kStopped,   // enabled, the queue stopped without a pause: nothing queued runs
};
QueueProgress queueProgress();

// The kernel's queue index of the last motion this process queued (0 before
// any): noted from each queued motion's reply (under the command lock), so
// that Sync can tell moves that ran from moves a stop-and-clear dropped (the
// kernel's current index never reaches those).
void noteQueuedMotion(const Packet& reply);
std::uint64_t lastQueuedMotion();

}  // namespace zelor::modules::rpcExecuteApis
