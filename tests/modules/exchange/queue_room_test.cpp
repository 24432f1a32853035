#include "modules/exchange/queue_room.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ZELOR_TEST_UNIT {

using interface::QueueRoom;
using namespace std::chrono_literals;

// What the ring and this program did, in order, each some time after the last.
struct Step {
  enum Kind { kAnswer, kQueued, kForget } kind;
  std::uint64_t value;  // the left-space answer, or the enqueued total of a reply
  std::chrono::milliseconds after = 1ms;
  bool othersQueue = false;  // for an answer: a program runs beside
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::uint32_t room;  // after the last step, an answer
};

Step answer(std::uint64_t r, std::chrono::milliseconds after = 1ms, bool others = false) {
  return {Step::kAnswer, r, after, others};
}
Step queued(std::uint64_t total) { return {Step::kQueued, total}; }
Step forget() { return {Step::kForget, 0}; }

// The ring's 128 entries: an answer r means 64 - r or 128 - r waiting. Room
// is counted only where the entries queued since the last answer rule the
// fuller ring out; never more than there is.
TEST(QueueRoom, CountsOnlyTheRoomThatIsCertain) {
  const Case cases[] = {
      {"an empty ring", {answer(64)}, 128},
      {"no history: the fuller ring counts", {answer(3)}, 3},
      {"the fuller ring of no answer above the window", {answer(65)}, 0},
      {"sixty-one queued since the empty ring: 61 waiting",
       {queued(100), answer(64), queued(131), queued(161), answer(3)},
       67},
      {"sixty-four queued since the empty ring: 64 waiting", {queued(100), answer(64), queued(164), answer(0)}, 64},
      {"every queued entry counted: 125 waiting", {queued(100), answer(64), queued(225), answer(3)}, 3},
      {"entries that ran since keep the smaller count",
       {queued(100), answer(64), queued(150), answer(20), queued(170), answer(3)},
       67},
      {"a program queues beside", {queued(100), answer(64), queued(161), answer(3, 1ms, true)}, 3},
      {"an answer a while ago is not counted on", {queued(100), answer(64), queued(161), answer(3, 1500ms)}, 3},
      {"more waiting than the bound: someone queued unseen",
       {queued(100), answer(64), queued(105), answer(3)},
       3},
      {"the kernel started anew", {queued(100), answer(64), queued(161), queued(5), answer(3)}, 3},
      {"a queued packet without an answer counts as queued",
       {queued(100), answer(64), queued(160), forget(), answer(4)},
       68},
      {"the packet without an answer went in",
       {queued(100), answer(64), queued(161), forget(), answer(2)},
       66},
      {"the first reply of all counts itself", {answer(64), queued(161), answer(63)}, 127},
      {"and no more", {answer(64), queued(161), answer(62)}, 62},
      {"the first reply after an answer that is not counted on",
       {answer(3), queued(161), queued(163), answer(0)},
       0},
      {"the fuller ring once, then counted on from there",
       {queued(100), answer(3), queued(101), answer(2)},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueRoom room;
    auto now = QueueRoom::Clock::time_point{} + std::chrono::hours(1);
    std::uint32_t last = 0;
    for (const Step& step : c.steps) {
      now += step.after;
      switch (step.kind) {
        case Step::kAnswer: last = room.afterLeftSpace(static_cast<std::uint32_t>(step.value), now, step.othersQueue); break;
        case Step::kQueued: room.queued(step.value, now); break;
        case Step::kForget: room.forget(); break;
      }
    }
    ASSERT_EQ(c.steps.back().kind, Step::kAnswer);
    EXPECT_EQ(last, c.room);
  }
}

// A command's reservation is asked for once, for all its packets, at the
// first of them; it covers those packets and no more, on its thread only,
// and an inner reservation ends with its scope.
TEST(QueueReservation, IsAskedForOnceAndCoversItsPacketsOnItsThreadOnly) {
  using interface::Reserved;
  std::vector<std::size_t> asked;
  const auto room = [&](bool answer) {
    return [&asked, answer](std::size_t packets) {
      asked.push_back(packets);
      return answer;
    };
  };
  EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kNone);
  {
    const interface::QueueReservation outer(2);
    EXPECT_TRUE(asked.empty()) << "asked for before a packet is sent";
    EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kTaken);
    {
      const interface::QueueReservation inner(1);
      EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kTaken);
      EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kNone);
    }
    Reserved otherThread = Reserved::kTaken;
    std::thread([&] { otherThread = interface::takeReservedRoom(room(true)); }).join();
    EXPECT_EQ(otherThread, Reserved::kNone);
    EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kTaken);
    EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kNone);
  }
  EXPECT_EQ(asked, (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(interface::takeReservedRoom(room(true)), Reserved::kNone);
}

// Without room every packet of the command is refused, the first asking
// once, and the refusal ends with the reservation.
TEST(QueueReservation, WithoutRoomNothingOfTheCommandIsSent) {
  using interface::Reserved;
  int asked = 0;
  const auto none = [&](std::size_t) {
    ++asked;
    return false;
  };
  {
    const interface::QueueReservation command(3);
    EXPECT_FALSE(interface::reservedRoomRefused());
    for (int packet = 0; packet < 4; ++packet) EXPECT_EQ(interface::takeReservedRoom(none), Reserved::kRefused);
    EXPECT_TRUE(interface::reservedRoomRefused());
  }
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(interface::reservedRoomRefused());
  EXPECT_EQ(interface::takeReservedRoom(none), Reserved::kNone);
}

}  // namespace ZELOR_TEST_UNIT
