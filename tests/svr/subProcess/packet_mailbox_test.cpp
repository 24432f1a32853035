/*
 * Tests PacketMailbox, which hands one request at a time from a requester blocked in exchange() to
 * a kernel-side loop that fetch()es it and answer()s it. FakeKernel plays that kernel on a thread
 * of its own, and the free helpers build request packets and pass their full frame size to
 * exchange(). The tests check the copied reply, the two-second timeout and the next exchange after
 * it, dropped duplicate and late replies, size limits, stopping through setRunning()/wake(),
 * back-to-back exchanges on one CPU, and shorter wait limits. StdoutCapture collects what the
 * mailbox prints so the tests can look for its messages.
 */
#include "svr/quillon/subProcess/core/packet_mailbox.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/common/protocol/command_ids.h"
#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both header bytes are set to 0xAA. The default length of 2 gives a 7-byte frame once exchange()
// below adds 5, which matches the 7 that later tests pass directly.
Packet request(std::uint16_t id, std::uint16_t length = 2) {
  Packet p{};
  p.header[0] = p.header[1] = 0xAA;
  p.length = length;
  p.cmdId = id;
  return p;
}

// A kernel that answers the pending request in its next cycles with the
// replies the test gives it.
class FakeKernel {
 public:
  explicit FakeKernel(PacketMailbox& box) : box_(box) {}
  // Joining here keeps the cycling thread from outliving the mailbox that box_ refers to.
  ~FakeKernel() { stopCycling(); }

  // Every cycle: fetch the pending request and answer it with reply(), which
  // may post several replies.
  template <typename Reply>
  void cycle(Reply reply) {
    // The lambda copies reply, so the callable does not depend on the caller's frame. stop_ is
    // checked on each pass, so stopCycling() returns within about one 4 ms sleep.
    thread_ = std::thread([this, reply] {
      while (!stop_) {
        Packet in{};
        if (box_.fetch(&in)) reply(box_, in);
        std::this_thread::sleep_for(4ms);
      }
    });
  }
  // A second call does nothing, because the thread is no longer joinable once it has been joined.
  void stopCycling() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  PacketMailbox& box_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int exchange(PacketMailbox& box, const Packet& p, Packet& reply, int& replyLen) {
  Packet src = p;
  // The frame size is length + 5, so request(80) with length 2 is sent as 7 bytes. src is a copy,
  // so the char pointer refers to a buffer of the test's own.
  return box.exchange(p.cmdId, reinterpret_cast<char*>(&src), p.length + 5, reinterpret_cast<char*>(&reply),
                      &replyLen);
}

TEST(PacketMailbox, KernelReplyComesBackWithHeaderAndLength) {
  PacketMailbox box;
  box.setRunning(true);
  FakeKernel kernel(box);
  kernel.cycle([](PacketMailbox& b, const Packet& in) {
    Packet out = in;
    out.header[0] = out.header[1] = 0;  // the mailbox puts the header back
    out.length = 4;
    out.params[0] = 0x11;
    out.params[1] = 0x22;
    b.answer(&out);
  });
  Packet reply{};
  int len = 0;
  ASSERT_EQ(exchange(box, request(80), reply, len), 1);
  EXPECT_EQ(reply.header[0], 0xAA);
  EXPECT_EQ(reply.header[1], 0xAA);
  EXPECT_EQ(reply.cmdId, wireId(CommandId::PTPJointParams));
  EXPECT_EQ(reply.params[1], 0x22);
  // The reported length is the reply's length field plus 6: 4 + 6 = 10.
  EXPECT_EQ(len, 4 + 6);
}

TEST(PacketMailbox, UnansweredRequestFailsAfterTwoSecondsAndTheNextExchangeWorks) {
  PacketMailbox box;
  box.setRunning(true);
  Packet reply{};
  int len = 0;
  zelor::test::StdoutCapture out;
  const auto begin = Clock::now();
  const int result = exchange(box, request(31), reply, len);
  const auto waited = Clock::now() - begin;
  const std::string printed = out.finish();
  EXPECT_EQ(result, 0);
  // The 1700-2300 ms window allows for scheduling slack around the two-second limit.
  EXPECT_GE(waited, 1700ms);
  EXPECT_LE(waited, 2300ms);
  EXPECT_NE(printed.find("Package timeout..."), std::string::npos) << printed;
  EXPECT_NE(printed.find("[END] id: 31, recv_flag is true !!! reset ."), std::string::npos) << printed;
  Packet in{};
  EXPECT_EQ(box.fetch(&in), 0) << "the unanswered request stays pending";

  FakeKernel kernel(box);
  kernel.cycle([](PacketMailbox& b, const Packet& in) { b.answer(&in); });
  EXPECT_EQ(exchange(box, request(32), reply, len), 1);
  EXPECT_EQ(reply.cmdId, wireId(CommandId::SetLatch));
}

TEST(PacketMailbox, SecondReplyOfACycleIsDroppedAndLateRepliesNeverReachTheNextRequester) {
  PacketMailbox box;
  box.setRunning(true);
  std::atomic<int> answered{0};
  FakeKernel kernel(box);
  kernel.cycle([&](PacketMailbox& b, const Packet& in) {
    Packet first = in;
    first.length = 3;  // one parameter byte
    first.params[0] = 1;
    Packet second = first;
    second.params[0] = 2;
    b.answer(&first);
    b.answer(&second);
    ++answered;
  });
  Packet reply{};
  int len = 0;
  ASSERT_EQ(exchange(box, request(84), reply, len), 1);
  EXPECT_EQ(reply.params[0], 1);
  // Once stopped, no thread fetches or waits, so the reply posted next arrives with no requester
  // waiting.
  kernel.stopCycling();

  // A reply that arrives after its requester gave up (here: posted while no
  // exchange waits) is not the next requester's.
  Packet late = request(84);
  late.length = 3;
  late.params[0] = 7;
  box.answer(&late);
  FakeKernel next(box);
  next.cycle([](PacketMailbox& b, const Packet& in) {
    Packet out = in;
    out.length = 3;
    out.params[0] = 9;
    b.answer(&out);
  });
  zelor::test::StdoutCapture out;
  ASSERT_EQ(exchange(box, request(84), reply, len), 1);
  const std::string printed = out.finish();
  EXPECT_EQ(reply.params[0], 9);
  // The test expects the mailbox to print this line when it meets the stale reply posted above.
  EXPECT_NE(printed.find("send_flag is true !!! reset ."), std::string::npos) << printed;
}

TEST(PacketMailbox, ReplyOfAnotherCommandIsDiscardedAndTheWaitGoesOn) {
  PacketMailbox box;
  box.setRunning(true);
  FakeKernel kernel(box);
  std::atomic<int> cycles{0};
  kernel.cycle([&](PacketMailbox& b, const Packet& in) {
    // cycles++ == 0 is true only on the first cycle, so later cycles fetch without answering.
    if (cycles++ == 0) {
      Packet other = request(246);
      b.answer(&other);  // clears the pending request: the kernel took it
      // The request itself is answered a little later by an "old" cycle.
      std::this_thread::sleep_for(20ms);
      Packet own = in;
      b.answer(&own);
    }
  });
  Packet reply{};
  int len = 0;
  zelor::test::StdoutCapture out;
  const int result = exchange(box, request(84), reply, len);
  out.finish();
  ASSERT_EQ(result, 1);
  EXPECT_EQ(reply.cmdId, wireId(CommandId::PTPCmd));
}

TEST(PacketMailbox, RefusesRequestsOfImpossibleSizeAndNeverWritesPastAPacket) {
  PacketMailbox box;
  box.setRunning(true);
  char buf[3000] = {};
  char dst[3000];
  int len = 0;
  // Sizes from -1 up to 6, and from 2057 upward, must each print an ERROR line and post nothing.
  // The frame of 7 bytes further down is accepted.
  for (int bad : {-1, 0, 6, 2057, 2900}) {
    zelor::test::StdoutCapture out;
    EXPECT_EQ(box.exchange(10, buf, bad, dst, &len), 0) << bad;
    EXPECT_NE(out.finish().find("ERROR"), std::string::npos) << bad;
    Packet in{};
    EXPECT_EQ(box.fetch(&in), 0) << "nothing posted for " << bad;
  }

  // A reply whose length field claims more than a packet holds.
  FakeKernel kernel(box);
  kernel.cycle([](PacketMailbox& b, const Packet& in) {
    Packet out = in;
    // The reply claims a length of 0xFFFF. The copy into dst must still stop at sizeof(Packet).
    out.length = 0xFFFF;
    b.answer(&out);
  });
  std::memset(dst, 0x5A, sizeof dst);
  Packet p = request(10, 0);
  ASSERT_EQ(box.exchange(10, reinterpret_cast<char*>(&p), 7, dst, &len), 1);
  // The last byte inside the packet is zero, taken from the value-initialised request. The byte
  // just past it must keep the 0x5A fill.
  EXPECT_EQ(static_cast<unsigned char>(dst[sizeof(Packet) - 1]), 0);
  EXPECT_EQ(dst[sizeof(Packet)], 0x5A) << "copied past the packet";
}

TEST(PacketMailbox, StopEndsAWaitingExchange) {
  PacketMailbox box;
  box.setRunning(true);
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    // The running flag is cleared before wake(), so the exchange that wakes already finds it
    // cleared.
    box.setRunning(false);
    box.wake();
  });
  Packet reply{};
  int len = 0;
  zelor::test::StdoutCapture out;
  const auto begin = Clock::now();
  EXPECT_EQ(exchange(box, request(10), reply, len), 0);
  const auto waited = Clock::now() - begin;
  stopper.join();
  EXPECT_NE(out.finish().find("Stop by external..."), std::string::npos);
  // Well under the two-second timeout, so the exchange ended because of the stop rather than by
  // timing out.
  EXPECT_LT(waited, 1s);
}

// Back-to-back exchanges with a kernel that answers as soon as it sees a
// request: the answer to one request must never clear the next one's flag.
TEST(PacketMailbox, BackToBackExchangesAreAllAnswered) {
  PacketMailbox box;
  box.setRunning(true);
  std::atomic<bool> stop{false};
  // Both on one CPU, so that the woken requester often runs before the kernel
  // side has finished its answer.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  cpu_set_t saved;
  // The mask is saved here so it can be restored at the end. A pid of 0 means the calling thread,
  // and the kernel thread created afterwards inherits the one-CPU mask.
  sched_getaffinity(0, sizeof saved, &saved);
  sched_setaffinity(0, sizeof one, &one);
  std::thread kernel([&] {
    while (!stop) {
      Packet in{};
      if (box.fetch(&in)) box.answer(&in);
      std::this_thread::sleep_for(50us);
    }
  });
  int failed = 0;
  zelor::test::StdoutCapture out;
  // Up to 2000 exchanges are run, and the loop stops at the first failure.
  for (int i = 0; i < 2000 && failed == 0; ++i) {
    Packet reply{};
    int len = 0;
    if (exchange(box, request(999), reply, len) != 1) ++failed;
  }
  const std::string printed = out.finish();
  stop = true;
  kernel.join();
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(failed, 0);
  // A "recv_flag is true" line would mean a request was still pending when its reply arrived.
  EXPECT_EQ(printed.find("recv_flag is true"), std::string::npos) << "a request stayed pending after its reply";
}

TEST(PacketMailbox, ARequesterMayWaitLessThanTwoSeconds) {
  PacketMailbox box;
  box.setRunning(true);
  Packet reply{};
  int len = 0;
  struct Case {
    int timeoutUs;
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds below;
  };
  // Limits outside 1..2 s mean the 2 s.
  const Case cases[] = {{100'000, 90ms, 1000ms}, {0, 1700ms, 2600ms}, {5'000'000, 1700ms, 2600ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutUs);
    Packet src = request(33);
    zelor::test::StdoutCapture out;
    const auto begin = Clock::now();
    // The sixth argument is the wait limit in microseconds, so 100'000 means 100 ms.
    const int result = box.exchange(33, reinterpret_cast<char*>(&src), 7, reinterpret_cast<char*>(&reply), &len,
                                    c.timeoutUs);
    const auto waited = Clock::now() - begin;
    out.finish();
    EXPECT_EQ(result, 0);
    EXPECT_GE(waited, c.atLeast);
    EXPECT_LT(waited, c.below);
  }
  FakeKernel kernel(box);
  kernel.cycle([](PacketMailbox& b, const Packet& in) { b.answer(&in); });
  Packet src = request(34);
  // A limit of 250 ms is ample for a kernel that cycles every 4 ms.
  EXPECT_EQ(box.exchange(34, reinterpret_cast<char*>(&src), 7, reinterpret_cast<char*>(&reply), &len, 250'000), 1);
  EXPECT_EQ(reply.cmdId, wireId(CommandId::GetLatchPos));
}

}  // namespace ZELOR_TEST_UNIT
