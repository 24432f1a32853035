// The packet exchange over queues 102/103, in-process against the data-server
// peer: its time limits, the slow-reply counter, stale and foreign replies,
// unanswered requests, and the raw text road.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/queue_message.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/rpc_api/command_exchange.h"
#include "modules/rpc_api/rpc_execute_api.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/peer_records.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::modules::rpcExecuteApis::PacketCall;
using zelor::modules::rpcExecuteApis::rpcExecuteApi;
using zelor::sim::DataServerPeer;
using Mode = DataServerPeer::Mode;

constexpr std::uint16_t kGetJointAngle = 26;

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    allowRoomyQueues();
    recorder_ = std::make_unique<ChannelRecorder>(15);
    peer_ = std::make_unique<DataServerPeer>();
    peer_->setControlMode("tcp");
    m_exchange.open(zelor::paths::kLogKeyPath);
    peer_->start();
  }

  // One exchange of a fresh read request of id; its result and duration.
  struct Outcome {
    int result;
    std::chrono::milliseconds took;
  };
  Outcome exchangeRead(std::uint16_t id = kGetJointAngle) {
    Packet packet{};
    packet.cmdId = id;
    const auto start = Clock::now();
    const int result = m_exchange.ExchangePackWithRT(&packet, sizeof packet, nullptr);
    return {result, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
  }

  std::size_t queued(int msq) {
    msqid_ds info{};
    msgctl(msq, IPC_STAT, &info);
    return info.msg_qnum;
  }

  // One read whose request the peer leaves in queue 102 until it has waited
  // there `held`: slow by the exchange's own count (one poll per 1 ms of
  // waiting), however fast or loaded the machine, since the exchange sent it
  // before it showed in the queue.
  int slowRead(std::chrono::milliseconds held) {
    peer_->setMode(Mode::NotReading);
    int result = 0;
    std::thread reader([&] { result = exchangeRead().result; });
    const bool sent = waitFor([&] { return queued(peer_->requestQueue()) == 1; }, kEventDeadline);
    const auto seen = Clock::now();
    const bool waited = sent && waitFor([&] { return Clock::now() - seen >= held; }, 10s);
    peer_->setMode(Mode::Immediate);
    reader.join();
    EXPECT_TRUE(sent) << "the request never reached queue 102";
    EXPECT_TRUE(waited);
    return result;
  }

  std::unique_ptr<ChannelRecorder> recorder_;
  std::unique_ptr<DataServerPeer> peer_;
};

TEST_F(Exchange, ABuilderGetsItsReplyAndAFastReplyResetsTheSlowCounter) {
  PacketCall call;
  // Slow: more than 11 polls (11 ms) before the reply came.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(slowRead(20ms), 2400);
  EXPECT_EQ(m_exchange.slowReplies(), 3);

  peer_->setMode(Mode::Immediate);
  peer_->setReadReply(kGetJointAngle, {1, 2, 3, 4});
  // A loaded machine may make an immediate answer slow too: the builder reads
  // until one reply came fast, which must reset the counter.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    Packet* reply = call.alloc_GetJointAngle();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->header[0], 0xAA);
    EXPECT_EQ(reply->cmdId, kGetJointAngle);
    EXPECT_EQ(reply->length, 6);
    EXPECT_EQ(std::vector<std::uint8_t>(reply->params, reply->params + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    call.freePluginPacket(reply);
  } while (m_exchange.slowReplies() != 0 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(m_exchange.slowReplies(), 0);

  const std::vector<zelor::sim::PeerRequest> requests = peer_->requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests.back().id, kGetJointAngle);
  EXPECT_EQ(requests.back().ctrl, 0);
  EXPECT_EQ(requests.back().length, 0);
}

TEST_F(Exchange, TwentySlowRepliesInARowAreStillTakenAndOnlyLogged) {
  peer_->setMode(Mode::Delayed);
  peer_->setDelays(std::deque<std::chrono::milliseconds>(20, 80ms));
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(exchangeRead().result, 2400);
  }
  EXPECT_EQ(m_exchange.slowReplies(), 20);
  EXPECT_TRUE(recorder_->waitForLine("recv packet faild,prjid = 103", kEventDeadline))
      << "the 20th slow reply was not logged";
  EXPECT_EQ(exchangeRead().result, 2400) << "the next immediate reply";
  EXPECT_EQ(m_exchange.slowReplies(), 0);
}

// Queued commands: the peer numbers the ones it hands on, so a reply taken by
// the wrong request shows as a wrong index.
std::uint64_t queueIndexOf(const Packet& reply) {
  std::uint64_t index = 0;
  std::memcpy(&index, reply.params, sizeof index);
  return index;
}

TEST_F(Exchange, AReplyHeld300msIsStillItsOwnAndTheNextOfTheSameIdGetsItsOwn) {
  PacketCall call;
  peer_->setMode(Mode::Delayed);
  // Each queued command first reads the queue's room, answered at once.
  peer_->setDelays({0ms, 300ms, 0ms, 0ms, 0ms, 300ms});
  const long matched = m_exchange.matchedReplies();
  const long drained = m_exchange.drainedReplies();
  tagWAITCmd wait{};
  for (std::uint64_t expected : {1u, 2u, 3u}) {
    Packet* reply = call.alloc_SetWAITCmd(&wait, 1);
    ASSERT_NE(reply, nullptr) << expected;
    EXPECT_EQ(queueIndexOf(*reply), expected);
    call.freePluginPacket(reply);
  }
  EXPECT_EQ(m_exchange.matchedReplies(), matched + 6);
  EXPECT_EQ(m_exchange.drainedReplies(), drained);
  const std::vector<zelor::sim::PeerRequest> requests = withoutRoomReads(peer_->requests());
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_LT(requests[0].sequence, requests[1].sequence);
  EXPECT_LT(requests[1].sequence, requests[2].sequence);
}

TEST_F(Exchange, AWithheldReplyGivesMinusOneWithNothingHandedOnAndTheNextGetsItsOwn) {
  PacketCall call;
  // Held past the data server's 2 s limit: the peer, like the data server,
  // hands nothing on any more and its failure answer comes after brevan gave up.
  peer_->setMode(Mode::Delayed);
  // The read of the queue's room answered at once, the command held.
  peer_->setDelays({0ms, 3000ms});
  tagWAITCmd wait{};
  EXPECT_EQ(call.alloc_SetWAITCmd(&wait, 1), nullptr);
  ASSERT_TRUE(waitFor([&] { return peer_->answered() == 2; }, kEventDeadline)) << "the held answer never came";
  const long drained = m_exchange.drainedReplies();

  Packet* reply = call.alloc_SetWAITCmd(&wait, 1);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(queueIndexOf(*reply), 1u) << "the withheld request was queued after all";
  call.freePluginPacket(reply);
  EXPECT_EQ(m_exchange.drainedReplies(), drained + 1) << "the late answer was not drained";
  EXPECT_TRUE(recorder_->waitForLine("cleared a msg in responseMsq, prjid = 103 cnt = 1", kEventDeadline));

  const std::vector<zelor::sim::PeerRequest> requests = withoutRoomReads(peer_->requests());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].handedOver);
  EXPECT_TRUE(requests[1].handedOver);
}

TEST_F(Exchange, AReplyThatNeverComesGivesMinusOne) {
  peer_->setMode(Mode::NeverAnswer);
  EXPECT_EQ(exchangeRead().result, -1);
  EXPECT_TRUE(recorder_->waitForLine("recv packet faild,prjid = 103", kEventDeadline));
  peer_->setMode(Mode::Immediate);
  EXPECT_EQ(exchangeRead().result, 2400);
}

// The threads of this process, by /proc.
std::size_t threadCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(Exchange, TimeOutsOnThreadsThatComeAndGoEachEndAtTheDeadlineAndLeaveNoThread) {
  // The time-out is the exchanging thread's own: a time-out leaves no thread
  // behind that a stopping program would have to end, and each new thread
  // times out as the first did.
  peer_->setMode(Mode::NeverAnswer);
  const std::size_t before = threadCount();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Outcome outcome{};
    std::thread exchanging([&] { outcome = exchangeRead(); });
    exchanging.join();
    EXPECT_EQ(outcome.result, -1);
    EXPECT_GE(outcome.took, interface::ExchangePack::kReplyWait);
  }
  EXPECT_EQ(threadCount(), before) << "a time-out left a thread running";
  peer_->setMode(Mode::Immediate);
  EXPECT_EQ(exchangeRead().result, 2400);
}

// Whether thread tid of this process sleeps in a System V receive now.
bool sleepsInReceive(pid_t tid) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number;
  call >> number;
  return number == std::to_string(SYS_msgrcv);
}

TEST_F(Exchange, ATimeOutPutsNothingOnTheReplyQueue) {
  // Another reader of queue 103, waiting before the exchange does, gets
  // every message sent there first: a time-out must send it nothing, and
  // must not depend on a message it could lose to that reader.
  peer_->setMode(Mode::NeverAnswer);
  std::atomic<bool> readerGot{false};
  std::atomic<pid_t> readerTid{0};
  std::thread reader([&] {
    readerTid = gettid();
    QueueMessage message{};
    readerGot = msgrcv(peer_->replyQueue(), &message, kQueueBodySize, 0, MSG_NOERROR) >= 0;
  });
  if (!waitFor([&] { return readerTid != 0 && sleepsInReceive(readerTid); }, kEventDeadline)) {
    msgctl(peer_->replyQueue(), IPC_RMID, nullptr);
    reader.join();
    FAIL() << "the second reader never blocked in its receive";
  }
  std::atomic<bool> done{false};
  Outcome outcome{};
  std::thread exchanging([&] {
    outcome = exchangeRead();
    done = true;
  });
  const bool ended = waitFor([&] { return done.load(); }, interface::ExchangePack::kReplyWait + kEventDeadline);
  EXPECT_TRUE(ended) << "the exchange never ended";
  EXPECT_FALSE(readerGot.load()) << "the time-out put a message on queue 103";
  // Ends both receives: the queue is made again by the next open().
  msgctl(peer_->replyQueue(), IPC_RMID, nullptr);
  reader.join();
  exchanging.join();
  EXPECT_EQ(outcome.result, -1);
}

TEST_F(Exchange, AnUnreadRequestIsTakenBackAndNeverRunsLater) {
  peer_->setMode(Mode::NotReading);
  EXPECT_EQ(exchangeRead(kGetJointAngle).result, -1);
  EXPECT_EQ(queued(peer_->requestQueue()), 0u) << "the failed request stayed in queue 102";
  peer_->setMode(Mode::Immediate);
  EXPECT_EQ(exchangeRead(27).result, 2400);
  const std::vector<zelor::sim::PeerRequest> requests = peer_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].id, wireId(CommandId::GetAllcmdDone));
}

TEST_F(Exchange, AFullRequestQueueFailsAtOnce) {
  peer_->setMode(Mode::NotReading);
  QueueMessage filler{};
  filler.mtype = 1;
  // The peer has stopped reading once setMode returned: the queue fills and
  // stays full.
  while (msgsnd(peer_->requestQueue(), &filler, kQueueBodySize, IPC_NOWAIT) == 0) {
  }
  const std::size_t filled = queued(peer_->requestQueue());
  ASSERT_GT(filled, 0u);
  const long matched = m_exchange.matchedReplies();
  EXPECT_EQ(exchangeRead().result, -1);
  EXPECT_TRUE(recorder_->waitForLine("some packet Send Faild !!!! prjid = 102 ", kEventDeadline));
  EXPECT_EQ(queued(peer_->requestQueue()), filled) << "the refused request was queued";
  EXPECT_EQ(m_exchange.matchedReplies(), matched);
  while (msgrcv(peer_->requestQueue(), &filler, kQueueBodySize, 0, IPC_NOWAIT) >= 0) {
  }
}

TEST_F(Exchange, StaleAndForeignRepliesAreNeverTakenForTheRequestsOwn) {
  PacketCall call;
  peer_->setReadReply(kGetJointAngle, {7, 7, 7, 7});
  // A stale reply already waiting: drained and logged before the request goes.
  QueueMessage stale{};
  stale.mtype = 1;
  const std::uint16_t staleId = kGetJointAngle;
  std::memcpy(stale.body + 4, &staleId, 2);
  stale.body[7] = 0xEE;
  ASSERT_EQ(msgsnd(peer_->replyQueue(), &stale, kQueueBodySize, IPC_NOWAIT), 0);
  Packet* reply = call.alloc_GetJointAngle();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->params[0], 7) << "took the stale reply";
  call.freePluginPacket(reply);
  EXPECT_TRUE(recorder_->waitForLine("cleared a msg in responseMsq, prjid = 103 cnt = 1", kEventDeadline));

  // A reply of another request of the same id that comes first: dropped,
  // the own one taken.
  peer_->setMode(Mode::StaleFirst);
  reply = call.alloc_GetJointAngle();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->cmdId, kGetJointAngle);
  EXPECT_EQ(reply->params[0], 7) << "took another request's reply";
  call.freePluginPacket(reply);
}

TEST_F(Exchange, AQueuedCommandGetsItsIndexAndAnEchoedFailureGivesMinusOne) {
  PacketCall call;
  tagWAITCmd wait{};
  Packet* reply = call.alloc_SetWAITCmd(&wait, 1);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(queueIndexOf(*reply), 1u);
  EXPECT_EQ(reply->length, 10);
  call.freePluginPacket(reply);

  // The request echoed, its length raised: no longer read as a reply.
  peer_->setMode(Mode::TimeoutEcho);
  EXPECT_EQ(call.alloc_SetWAITCmd(&wait, 1), nullptr);
  EXPECT_EQ(call.alloc_GetJointAngle(), nullptr);
  std::string text = "0,{},";
  zelor::modules::rpcExecuteApis::remoteRawCmd("GetErrorID", {}, text);
  EXPECT_EQ(text, "CommunicationError");
}

// A frame read right after a queued frame write whose reply came late, with
// another request's reply of the same id in the queue: the read takes the
// frame, never the write's queue index.
TEST_F(Exchange, AFrameReadAfterALateQueuedWriteReadsTheFrame) {
  PacketCall call;
  const std::vector<std::uint8_t> frame3 = {3, 0, 0, 0, 0, 0, 0x48, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
  peer_->setReadReply(250, frame3);
  peer_->setMode(Mode::Delayed);
  peer_->setDelays({300ms});
  const tagCoordParamsFull user{5, 1.0f, 2.0f, 3.0f, 4.0f};
  Packet* written = call.alloc_SetUserCoordParams(&user, true);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(queueIndexOf(*written), 1u);
  call.freePluginPacket(written);

  peer_->setMode(Mode::StaleFirst);
  tagCoordParamsFull read{};
  ASSERT_TRUE(rpcExecuteApi::GetOverAllUser(read));
  EXPECT_EQ(read.index, 3u);
  EXPECT_EQ(read.x, 50.0f);
  EXPECT_EQ(read.r, 1.0f);
}

// A raw reader of queue 102 that answers with the body it got.
TEST_F(Exchange, ALongRequestSendsAndReceivesAt2400Bytes) {
  peer_->setMode(Mode::NotReading);
  std::vector<std::uint8_t> request(3000), reply(3000, 0x5A);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i * 7);
  std::size_t seen = 0;
  std::thread echo([&] {
    struct {
      long mtype;
      std::uint8_t body[4000];
    } message{};
    const ssize_t n = msgrcv(peer_->requestQueue(), &message, sizeof message.body, 0, 0);
    seen = n > 0 ? static_cast<std::size_t>(n) : 0;
    EXPECT_EQ(std::memcmp(message.body, request.data(), 2400), 0);
    msgsnd(peer_->replyQueue(), &message, 2400, 0);
  });
  EXPECT_EQ(m_exchange.ExchangePackWithRT(request.data(), 3000, reply.data()), 2400);
  echo.join();
  EXPECT_EQ(seen, 2400u);
  EXPECT_EQ(std::memcmp(reply.data(), request.data(), 2400), 0);
  EXPECT_EQ(reply[2400], 0x5A) << "wrote past 2400 bytes";
  EXPECT_EQ(reply[2999], 0x5A);
  EXPECT_EQ(m_exchange.ExchangePackWithRT(nullptr, 10, nullptr), -1);
}

TEST_F(Exchange, TheRawTextRoadReturnsTheDataServersAnswer) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::uint8_t> answer;  // as the peer puts it at byte 7
    std::string expected;
    std::string sent;  // "" when nothing may reach queue 102
  };
  const std::vector<std::uint8_t> noZero(2049, 'x');
  const std::vector<Case> cases = {
      {"GetErrorID", {}, {'[', '0', ']', 0}, "[0]", "GetErrorID()"},
      {"BrakeControl", {"1", "1"}, {'0', 0}, "0", "BrakeControl(1,1)"},
      {"SetLoad", {"1", "", "2"}, {0}, "", "SetLoad(1,,2)"},
      {"Long", {}, noZero, std::string(2049, 'x'), "Long()"},
      {"Big", {std::string(2044, '1')}, {'0', 0}, "CommunicationError", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = peer_->requests().size();
    peer_->setRawAnswerBytes(c.answer);
    std::string reply = "0,{},";
    zelor::modules::rpcExecuteApis::remoteRawCmd(c.name, c.args, reply);
    EXPECT_EQ(reply, c.expected);
    const std::vector<zelor::sim::PeerRequest> requests = peer_->requests();
    if (c.sent.empty()) {
      EXPECT_EQ(requests.size(), before) << "an over-long text reached queue 102";
      continue;
    }
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().id, kTextCommandId);
    EXPECT_EQ(requests.back().ctrl, 0);
    EXPECT_EQ(std::string(requests.back().params.begin(), requests.back().params.end()), c.sent);
  }
  EXPECT_TRUE(recorder_->waitForLine("[remote_RawCmd] error. recv a nullptr ", kEventDeadline));
}

// The status reads as a client sees them, whatever the data server does: a
// reply late within the wait, one that never comes, one held past the data
// server's 2 s, and another request's reply first. The thread sleeps in the
// receive; each case must end with the read's own reply or its failure text.
TEST_F(Exchange, StatusReadsGetTheirOwnReplyOrTheirFailureTextWhateverTheDataServerDoes) {
  float angles[6] = {1.5f, -2.0f, 3.25f, 4.0f, 0.0f, 0.0f};
  std::vector<std::uint8_t> angleBytes(sizeof angles);
  std::memcpy(angleBytes.data(), angles, sizeof angles);
  peer_->setReadReply(kGetJointAngle, angleBytes);
  tagGetPoseOutput pose{};
  std::memcpy(pose.hand, "Left", 5);
  pose.x = 250.0;
  pose.y = -10.5;
  pose.z = 7.0;
  pose.r = 45.0;
  std::vector<std::uint8_t> poseBytes(sizeof pose);
  std::memcpy(poseBytes.data(), &pose, sizeof pose);
  peer_->setReadReply(wireId(CommandId::GetPose), poseBytes);
  const std::string angleText = "0,{1.500000,-2.000000,3.250000,4.000000,0.000000,0.000000},";
  const std::string poseText = "0,{250.000000,-10.500000,7.000000,45.000000,0.000000,0.000000,Left},";
  const std::string failed = "-1,{},";

  struct Case {
    std::string name;
    Mode mode;
    std::deque<std::chrono::milliseconds> delays;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"at once", Mode::Immediate, {}, true},
      {"late, within the wait", Mode::Delayed, {400ms, 400ms}, true},
      {"another request's reply first", Mode::StaleFirst, {}, true},
      {"never", Mode::NeverAnswer, {}, false},
      {"held past the data server's limit", Mode::Delayed, {3000ms, 3000ms}, false},
      {"the data server's failure answer", Mode::TimeoutEcho, {}, false},
      {"at once again", Mode::Immediate, {}, true},
  };
  using zelor::modules::rpcExecuteApis::rpcExecuteApi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_->setMode(c.mode);
    peer_->setDelays(c.delays);
    std::string reply = "0,{},";
    rpcExecuteApi::GetAngle({}, reply);
    EXPECT_EQ(reply, c.answered ? angleText : failed);
    reply = "0,{},";
    rpcExecuteApi::GetPose({"0", "0"}, reply);
    EXPECT_EQ(reply, c.answered ? poseText : failed);
  }
}

TEST_F(Exchange, TwoPortsExchangingAtOnceNeverHaveTwoRequestsOnTheRoad) {
  peer_->setMode(Mode::Tick4ms);
  std::vector<std::thread> ports;
  std::atomic<int> succeeded{0};
  for (int port = 0; port < 2; ++port) {
    ports.emplace_back([&] {
      PacketCall call;
      for (int i = 0; i < 15; ++i) {
        Packet* reply = call.alloc_GetJointAngle();
        if (reply == nullptr) continue;
        ++succeeded;
        call.freePluginPacket(reply);
      }
    });
  }
  for (std::thread& t : ports) t.join();
  EXPECT_EQ(succeeded, 30);
  // The peer counts an answer after its send, which may be after the
  // requester, woken by that send, has returned.
  EXPECT_TRUE(waitFor([&] { return peer_->answered() == 30; }, kEventDeadline)) << "answered " << peer_->answered();
  EXPECT_EQ(peer_->overlaps(), 0) << "a second request reached the data server before the first was answered";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
