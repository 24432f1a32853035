// The data-server peer served from the caller's own thread, and its reset to
// the state of a peer just made, over raw queues 102/103.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/protocol/packet.h"
#include "lib/common/protocol/queue_message.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::sim::DataServerPeer;

// Command ids the tests name: a read given a set reply, and a queued write the peer can be told to
// leave unanswered.
constexpr std::uint16_t kRead = 26;
constexpr std::uint16_t kQueuedMove = 84;

// What take() pulls off the reply queue: the message type, which matches the request's own, the
// id, and the parameter bytes.
struct Reply {
  long sequence;
  std::uint16_t id;
  std::vector<std::uint8_t> params;
};

class PeerTurns : public ::testing::Test {
 protected:
  void SetUp() override { allowRoomyQueues(); }

  // Builds a bare request: two header bytes, length 2 covering only the id, and ctrl at byte 6.
  // IPC_NOWAIT makes a full queue fail the assertion instead of blocking.
  void send(int msq, long type, std::uint16_t id, std::uint8_t ctrl) {
    QueueMessage message{};
    message.mtype = type;
    message.body[0] = message.body[1] = kPacketHeaderByte;
    const std::uint16_t length = 2;
    std::memcpy(message.body + 2, &length, sizeof length);
    std::memcpy(message.body + 4, &id, sizeof id);
    message.body[6] = ctrl;
    ASSERT_EQ(msgsnd(msq, &message, kQueueBodySize, IPC_NOWAIT), 0);
  }

  // Does not block; parameters start at byte 7, and there are length − 2 of them.
  std::optional<Reply> take() {
    QueueMessage message{};
    if (msgrcv(peer_.replyQueue(), &message, kQueueBodySize, 0, IPC_NOWAIT | MSG_NOERROR) < 0) return std::nullopt;
    std::uint16_t length = 0;
    std::uint16_t id = 0;
    std::memcpy(&length, message.body + 2, sizeof length);
    std::memcpy(&id, message.body + 4, sizeof id);
    return Reply{message.mtype, id, {message.body + 7, message.body + 7 + (length - 2)}};
  }

  // Reports 0 when the queue cannot be stat'ed.
  std::size_t waiting(int msq) {
    msqid_ds info{};
    return msgctl(msq, IPC_STAT, &info) == 0 ? info.msg_qnum : 0;
  }

  // Reads the first 8 parameter bytes, or gives 0 when there are fewer.
  std::uint64_t queueIndexOf(const Reply& reply) {
    std::uint64_t index = 0;
    if (reply.params.size() >= sizeof index) std::memcpy(&index, reply.params.data(), sizeof index);
    return index;
  }

  DataServerPeer peer_;
};

TEST_F(PeerTurns, ATurnAnswersOneWaitingRequestOnTheCallersThread) {
  // Resets first, so nothing left by an earlier test is counted.
  peer_.reset();
  peer_.setReadReply(kRead, {1, 2, 3});
  // An empty request queue gives a turn with nothing to do.
  EXPECT_FALSE(peer_.serveTurn());
  send(peer_.requestQueue(), 7, kRead, 0);
  send(peer_.requestQueue(), 8, kRead, 0);
  // One turn serves only the first request; the one of type 8 still waits.
  EXPECT_TRUE(peer_.serveTurn());
  EXPECT_EQ(waiting(peer_.requestQueue()), 1u);
  const std::optional<Reply> first = take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sequence, 7);
  EXPECT_EQ(first->id, kRead);
  EXPECT_EQ(first->params, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(peer_.serveTurn());
  EXPECT_FALSE(peer_.serveTurn());
  // Both requests were answered and recorded, each in its own turn.
  EXPECT_EQ(peer_.answered(), 2);
  EXPECT_EQ(peer_.requests().size(), 2u);
}

TEST_F(PeerTurns, ResetForgetsEverythingTheRunBefore) {
  peer_.reset();
  peer_.setInstantArm(true);
  peer_.setReadReply(kRead, {9});
  // The queued move of this id is recorded but not handed over; the move with id kQueuedMove + 1
  // is handled as usual.
  peer_.setUnanswered(kQueuedMove, kCtrlWrite | kCtrlQueued);
  send(peer_.requestQueue(), 2, kQueuedMove + 1, kCtrlWrite | kCtrlQueued);
  send(peer_.requestQueue(), 3, kQueuedMove, kCtrlWrite | kCtrlQueued);
  send(peer_.requestQueue(), 4, kRead, 0);
  // Serves turns until no request is waiting.
  while (peer_.serveTurn()) {
  }
  ASSERT_EQ(peer_.requests().size(), 3u);
  ASSERT_FALSE(peer_.requests()[1].handedOver);
  // Left over: replies nobody took, a request nobody served.
  send(peer_.requestQueue(), 5, kRead, 0);

  // The reset must empty both queues and clear the records and counters, while settings like the
  // instant arm carry over.
  peer_.reset();
  EXPECT_EQ(waiting(peer_.requestQueue()), 0u);
  EXPECT_EQ(waiting(peer_.replyQueue()), 0u);
  EXPECT_TRUE(peer_.requests().empty());
  EXPECT_EQ(peer_.answered(), 0);
  EXPECT_EQ(peer_.overlaps(), 0);

  // The move is handed over now, as the first of the queue again; the read
  // has no reply set any more; the instant arm stays.
  send(peer_.requestQueue(), 6, kQueuedMove, kCtrlWrite | kCtrlQueued);
  send(peer_.requestQueue(), 7, kRead, 0);
  // Id 27 has no reply set, yet its answer comes back as the single byte 1.
  send(peer_.requestQueue(), 8, 27, 0);
  while (peer_.serveTurn()) {
  }
  const std::optional<Reply> move = take();
  const std::optional<Reply> read = take();
  const std::optional<Reply> allDone = take();
  ASSERT_TRUE(move && read && allDone);
  // The queue numbering starts again at 1 after the reset.
  EXPECT_EQ(queueIndexOf(*move), 1u);
  ASSERT_EQ(peer_.requests().size(), 3u);
  EXPECT_TRUE(peer_.requests()[0].handedOver);
  EXPECT_TRUE(read->params.empty());
  EXPECT_EQ(allDone->params, std::vector<std::uint8_t>{1});
}

TEST_F(PeerTurns, ResetKeepsTheServingThread) {
  peer_.setMode(DataServerPeer::Mode::Immediate);
  // Starts the peer's own serving thread, which the reset below must leave running.
  peer_.start();
  peer_.reset();
  peer_.setReadReply(kRead, {4});
  send(peer_.requestQueue(), 11, kRead, 0);
  std::optional<Reply> reply;
  // Polls for up to about 2 s, 1 ms at a time, for the thread to answer.
  for (int i = 0; i < 2000 && !reply; ++i) {
    reply = take();
    if (!reply) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->params, std::vector<std::uint8_t>{4});
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
