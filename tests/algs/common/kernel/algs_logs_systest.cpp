// The kernel's log queues in a fresh IPC namespace: information lines on the
// queues of channels 8 and 9 as 2048-byte type 1 messages, none on 10 and 11,
// the queue byte limit, a full queue dropping lines without waiting, and the
// caller (the cycle) never sending on a queue itself.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/common/kernel/algs_logs.h"
#include "algs/src/common/kernel/core_interface.h"
#include "tests/harness/wait_for.h"

// Every queue send of this program comes through here: who sent, and a hold
// that keeps the sender inside its send (a stalled queue).
std::atomic<pid_t> gSendWatchedThread{0};
std::atomic<int> gSendsOnWatchedThread{0};
std::atomic<int> gSendsBegun{0};
std::atomic<bool> gHoldSends{false};

extern "C" int msgsnd(int id, const void* message, size_t size, int flags) {
  if (gettid() == gSendWatchedThread.load()) gSendsOnWatchedThread.fetch_add(1);
  gSendsBegun.fetch_add(1);
  while (gHoldSends.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<int>(syscall(SYS_msgsnd, id, message, size, flags));
}

using zelor::test::waitFor;

namespace ZELOR_TEST_UNIT {

struct LogMessage {
  long type;
  char text[kAlgsLogTextSize];
};

int queueOf(int channel) { return msgget(ftok("/root/", channel), 0); }

// Takes one message without waiting; its size, or -1.
ssize_t takeMessage(int queue, LogMessage& message) {
  std::memset(&message, 0x55, sizeof message);
  return msgrcv(queue, &message, sizeof message.text, 0, IPC_NOWAIT);
}

std::size_t waiting(int queue) {
  struct msqid_ds attributes;
  if (msgctl(queue, IPC_STAT, &attributes) != 0) return 0;
  return attributes.msg_qnum;
}

TEST(AlgsLogs, InformationLinesReachChannels8And9) {
  AlgsLogs::Instance().Open();
  for (int k = 0; k < kAlgsLogSlots; ++k) ASSERT_NE(AlgsLogs::Instance().QueueId(k), -1) << "slot " << k;

  const std::string longText(400, 'x');
  ALGS_INFO("algs/src/common/command", "speed %d %s", 50, longText.c_str());
  ASSERT_TRUE(AlgsLogs::Instance().Flush());

  for (int channel : {8, 9}) {
    SCOPED_TRACE(channel);
    const int queue = queueOf(channel);
    ASSERT_NE(queue, -1);
    struct msqid_ds attributes;
    ASSERT_EQ(msgctl(queue, IPC_STAT, &attributes), 0);
    EXPECT_EQ(attributes.msg_qbytes, static_cast<msglen_t>(kAlgsLogQueueBytes));

    LogMessage message;
    ASSERT_EQ(takeMessage(queue, message), kAlgsLogTextSize);
    EXPECT_EQ(message.type, 1);
    const std::string text(message.text, strnlen(message.text, sizeof message.text));
    EXPECT_EQ(text.rfind("[INFO][algs/src/common/command@TestBody()#", 0), 0u) << text;
    EXPECT_NE(text.find("] speed 50 xxx"), std::string::npos) << text;
    EXPECT_EQ(text.size(), static_cast<std::size_t>(kAlgsInfoMaxChars));
    for (std::size_t i = text.size(); i < sizeof message.text; ++i) ASSERT_EQ(message.text[i], 0) << "byte " << i;
  }
  for (int channel : {10, 11}) EXPECT_EQ(waiting(queueOf(channel)), 0u) << "channel " << channel;
}

TEST(AlgsLogs, FullQueueDropsLinesWithoutWaiting) {
  AlgsLogs::Instance().Open();
  const int perQueue = kAlgsLogQueueBytes / kAlgsLogTextSize;
  for (int i = 0; i < perQueue + 3; ++i) ALGS_INFO("algs/src/common/command", "line %d", i);
  ASSERT_TRUE(AlgsLogs::Instance().Flush());
  const int queue = queueOf(8);
  EXPECT_EQ(waiting(queue), static_cast<std::size_t>(perQueue));
  LogMessage message;
  ASSERT_EQ(takeMessage(queue, message), kAlgsLogTextSize);
  EXPECT_NE(std::string(message.text).find("] line 0"), std::string::npos) << message.text;
}

// The cycle formats its lines and goes on; the sends happen on another thread.
TEST(AlgsLogs, CallerNeverSendsOnAQueue) {
  AlgsLogs::Instance().Open();
  ASSERT_TRUE(AlgsLogs::Instance().Flush());
  gSendWatchedThread.store(gettid());
  ALGS_INFO("algs/src/common/cycle", "first %d", 1);
  ALGS_INFO("algs/src/common/cycle", "second %d", 2);
  EXPECT_EQ(gSendsOnWatchedThread.load(), 0);
  ASSERT_TRUE(AlgsLogs::Instance().Flush());
  EXPECT_EQ(gSendsOnWatchedThread.load(), 0);
  gSendWatchedThread.store(0);
  // In order, on both channels.
  for (int channel : {8, 9}) {
    SCOPED_TRACE(channel);
    const int queue = queueOf(channel);
    LogMessage message;
    ASSERT_EQ(takeMessage(queue, message), kAlgsLogTextSize);
    EXPECT_NE(std::string(message.text).find("] first 1"), std::string::npos) << message.text;
    ASSERT_EQ(takeMessage(queue, message), kAlgsLogTextSize);
    EXPECT_NE(std::string(message.text).find("] second 2"), std::string::npos) << message.text;
  }
}

// A sender stuck in its send never holds the caller up: once the ring is
// full, further lines are dropped and counted; the lines kept are sent in
// order once the queue moves again.
TEST(AlgsLogs, StalledSenderDropsLinesWithoutHoldingTheCaller) {
  AlgsLogs& logs = AlgsLogs::Instance();
  logs.Open();
  ASSERT_TRUE(logs.Flush());
  const std::uint64_t droppedBefore = logs.DroppedLines();
  gHoldSends.store(true);
  const int sendsBefore = gSendsBegun.load();
  constexpr int kMore = 3 * AlgsLogs::kRingLines;
  std::atomic<bool> done{false};
  std::thread cycle([&] {
    ALGS_INFO("algs/src/common/cycle", "stuck %d", 0);
    // The sender takes the line and stays in its send.
    waitFor([&] { return gSendsBegun.load() != sendsBefore; }, zelor::test::kEventDeadline);
    for (int i = 1; i <= kMore; ++i) ALGS_INFO("algs/src/common/cycle", "line %d", i);
    done.store(true);
  });
  const bool returned = waitFor([&] { return done.load(); }, zelor::test::kEventDeadline);
  gHoldSends.store(false);
  cycle.join();
  EXPECT_TRUE(returned) << "the caller waited for the stalled sender";
  EXPECT_GE(logs.DroppedLines() - droppedBefore, static_cast<std::uint64_t>(kMore - AlgsLogs::kRingLines));
  ASSERT_TRUE(logs.Flush());
  LogMessage message;
  ASSERT_EQ(takeMessage(queueOf(8), message), kAlgsLogTextSize);
  EXPECT_NE(std::string(message.text).find("] stuck 0"), std::string::npos) << message.text;
  ASSERT_EQ(takeMessage(queueOf(8), message), kAlgsLogTextSize);
  EXPECT_NE(std::string(message.text).find("] line 1"), std::string::npos) << message.text;
}

// Lines the data server's log callback was given, and on which thread.
struct DataServerLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<pid_t> threads;
};
DataServerLog gDataServerLog;

void takeKernelLine(const char* text) {
  std::lock_guard lock(gDataServerLog.mutex);
  gDataServerLog.lines.emplace_back(text);
  gDataServerLog.threads.push_back(gettid());
}

void makeValues(const AlgsLaterLine& line, char* out, std::size_t size) {
  std::snprintf(out, size, line.pattern, line.text, line.values[0], line.values[3]);
}

AlgsLaterLine laterLine(double first, double last) {
  AlgsLaterLine line;
  line.make = makeValues;
  line.path = "algs/src/common/command";
  line.func = "OnGetPose";
  line.at = 7;
  line.pattern = "Command %s %1.3f..%1.3f\r\n";
  line.text = "OnGetPose";
  line.values[0] = first;
  line.values[3] = last;
  return line;
}

// A line left to the sender is made on the sender's thread, reaches the data
// server's log and both queues, and keeps its place among the other lines;
// while the ring is full it is made at once rather than lost to the data
// server's log.
TEST(AlgsLogs, LaterLinesAreMadeByTheSenderInTheirPlace) {
  static core_interface table{};
  table.log = takeKernelLine;
  gp_core_interface_inst = &table;
  AlgsLogs& logs = AlgsLogs::Instance();
  logs.Open();
  ASSERT_TRUE(logs.Flush());
  for (int channel : {8, 9}) {
    LogMessage drained;
    while (takeMessage(queueOf(channel), drained) > 0) {
    }
  }
  ALGS_INFO("algs/src/common/command", "before %d", 1);
  logs.InfoLater(laterLine(1.5, -2.25));
  ALGS_INFO("algs/src/common/command", "after %d", 2);
  ASSERT_TRUE(logs.Flush());
  {
    std::lock_guard lock(gDataServerLog.mutex);
    ASSERT_EQ(gDataServerLog.lines.size(), 1u);
    EXPECT_EQ(gDataServerLog.lines[0], "Command OnGetPose 1.500..-2.250\r\n");
    EXPECT_NE(gDataServerLog.threads[0], gettid()) << "made on the caller's thread";
  }
  for (int channel : {8, 9}) {
    SCOPED_TRACE(channel);
    const char* expected[] = {
        "] before 1", "[INFO][algs/src/common/command@OnGetPose()#7] Command OnGetPose 1.500..-2.250", "] after 2"};
    for (const char* part : expected) {
      LogMessage message;
      ASSERT_EQ(takeMessage(queueOf(channel), message), kAlgsLogTextSize);
      EXPECT_NE(std::string(message.text).find(part), std::string::npos) << message.text;
    }
  }

  // The sender held in a send: the ring fills, and later lines are made at once.
  gHoldSends.store(true);
  const int sendsBefore = gSendsBegun.load();
  ALGS_INFO("algs/src/common/cycle", "stuck %d", 0);
  ASSERT_TRUE(waitFor([&] { return gSendsBegun.load() != sendsBefore; }, zelor::test::kEventDeadline));
  for (int i = 0; i < AlgsLogs::kRingLines + 5; ++i) logs.InfoLater(laterLine(i, 0));
  gHoldSends.store(false);
  ASSERT_TRUE(logs.Flush());
  {
    std::lock_guard lock(gDataServerLog.mutex);
    EXPECT_EQ(gDataServerLog.lines.size(), 1u + AlgsLogs::kRingLines + 5) << "a later line was lost";
    EXPECT_EQ(std::count(gDataServerLog.threads.begin(), gDataServerLog.threads.end(), gettid()), 5);
  }
  gp_core_interface_inst = nullptr;
}

}  // namespace ZELOR_TEST_UNIT
