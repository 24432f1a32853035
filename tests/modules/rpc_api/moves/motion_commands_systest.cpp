// Arc, Circle, Arch, Jump, CyHelix, MovJIO, MovLIO, Wait, Sync and SyncAll
// through port 29999, with the data-server peer recording every packet.
#include "tests/modules/rpc_api/moves/motion_rig.h"

namespace zelor::test::motion {
namespace ZELOR_TEST_UNIT {

using MotionCommands = MotionRig;

TEST_F(MotionCommands, QueueTheirPacketsAsTheMovesDo) {
  const Req readUser{kUserFrame, kRead, {}};
  const Req readTool{kToolFrame, kRead, {}};
  const Req readRatios{kCommonParams, kRead, {}};
  const Req restoreUser{kUserFrame, kQueued, kKernelUser};
  const Req restoreTool{kToolFrame, kQueued, kKernelTool};
  const Bytes arcPoints = floats({100, 0, 0, 0, 150, 50, 0, 0});
  Bytes speedL = kKernelRatios;
  const Bytes fifty = bytesOf(50.0F);
  std::copy(fifty.begin(), fifty.end(), speedL.begin() + 12);  // xyzVelocityRatio
  const Bytes ioMove = concat(concat(floats({100, 200, 50, 0}), Bytes{1}), outputRecord(1, 0, 20.0, 3, 1));
  struct Row {
    std::string command;
    std::vector<Req> sequence;
  };
  const std::vector<Row> rows = {
      {"Arc(100,0,0,0,150,50,0,0)", {readUser, readTool, readRatios, {kArc, kQueued, arcPoints}, restoreUser,
                                     restoreTool}},
      {"Arc(100,0,0,0,150,50,0,0,SpeedL=50)",
       {readUser, readTool, readRatios, {kCommonParams, kQueued, speedL}, {kArc, kQueued, arcPoints},
        {kCommonParams, kQueued, kKernelRatios}, restoreUser, restoreTool}},
      {"Circle(2,100,0,0,0,150,50,0,0)", {{kCircle, kQueued, concat(arcPoints, bytesOf(std::uint32_t{2}))}}},
      {"Circle(3.0,100,0,0,0,150,50,0,0)", {{kCircle, kQueued, concat(arcPoints, bytesOf(std::uint32_t{3}))}}},
      {"Arch(1)", {{kJumpHeights, kQueued, {0, 0, 0xA0, 0x41, 0, 0, 0xA0, 0x41, 0, 0, 0, 0}}}},
      {"MovLIO(100,200,50,0,1,20,3,1)",
       {readUser, readTool, readRatios, {kOutputMove, kQueued, concat(Bytes{2}, ioMove)}, restoreUser, restoreTool}},
      {"MovJIO(100,200,50,0,1,20,3,1)",
       {readUser, readTool, readRatios, {kOutputMove, kQueued, concat(Bytes{1}, ioMove)}, restoreUser, restoreTool}},
      {"MovJIO(100,200,50,0,0,35,1000,255,1,-2.5,0,0)",
       {readUser, readTool, readRatios,
        {kOutputMove, kQueued,
         concat(concat(concat(Bytes{1}, floats({100, 200, 50, 0})), Bytes{2}),
                concat(outputRecord(0, 35, 0.0, 1000, 255), outputRecord(1, 0, -2.5, 0, 0)))},
        restoreUser, restoreTool}},
      {"Wait(500)", {{kWait, kQueued, {0xF4, 0x01, 0, 0}}}},
      {"Jump(1,2)", {}},
      {"CyHelix()", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = "0,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected) << "the reply never carries the queue index";
    expectSequence(sent, row.sequence);
  }
  EXPECT_TRUE(recorder_.waitForLine("Arc:= 100,0,0,0,150,50,0,0", kEventDeadline));
  EXPECT_TRUE(recorder_.waitForLine("Circle:= 2,100,0,0,0,150,50,0,0,0,0,0,0,0", kEventDeadline));
  EXPECT_TRUE(recorder_.waitForLine("wait 500 ms", kEventDeadline));
}

TEST_F(MotionCommands, RefusedArgumentsSendNothing) {
  // 256 arguments are no 0 (modulo 256).
  std::string many = "Sync(0";
  for (int i = 1; i < 256; ++i) many += ",0";
  many += ")";
  struct Row {
    std::string command;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"Arc(100,0,0,0,150,50,0)", "-20000"},
      {"Arc(100,0,0,0,x,50,0,0)", "-30005"},
      {"Arc(nan,0,0,0,1,1,0,0)", "-30001"},
      {"Arc(1,0,0,0,1,1,0,1e39)", "-30008"},
      {"Arc(1,0,0,0,1,inf,0,0)", "-30006"},
      {"Circle(2,100,0,0,0,150,50,0)", "-20000"},
      {"Circle(-1,100,0,0,0,150,50,0,0)", "-40001"},
      {"Circle(4294967296,100,0,0,0,150,50,0,0)", "-40001"},
      {"Circle(3.7,100,0,0,0,150,50,0,0)", "-40001"},  // no fraction of a turn is cut off
      {"Circle(inf,100,0,0,0,150,50,0,0)", "-30001"},
      {"Circle(2,100,0,0,0,150,50,0,nan)", "-30009"},
      {"Circle(2,100,0,y,0,150,50,0,0)", "-30004"},
      {"Arch(10)", "-40001"},
      {"Arch(-1)", "-40001"},
      {"Arch(1.5)", "-30001"},
      {"Arch(1,2)", "-20000"},
      {"Arch(4)", "-1"},
      {"MovJIO(100,200,50,0,2,20,3,1)", "-40004"},
      {"MovJIO(100,200,50,0,0,150,3,1)", "-40005"},
      {"MovJIO(100,200,50,0,0,-1,3,1)", "-40005"},
      // The record holds a whole percent and a byte of level: none is cut.
      {"MovJIO(100,200,50,0,0,35.5,3,1)", "-40005"},
      {"MovJIO(100,200,50,0,0,35,3,257)", "-40007"},
      {"MovJIO(100,200,50,0,0,35,3,-1)", "-40007"},
      {"MovJIO(100,200,50,0,1,20,1001,1)", "-40006"},
      {"MovJIO(100,200,50,0,1,20,-1,1)", "-40006"},
      {"MovLIO(100,200,50,0,1,20,-64535,1)", "-40006"},
      {"MovLIO(100,200,50,0,1,20,3)", "-20000"},
      {"MovLIO(100,200,50,0,1,20,3,1,0,50,4,1,1,inf,5,0)", "-30014"},
      {"MovLIO(100,200,50,0,1,20,3,x)", "-30008"},
      {"MovLIO(100,200,50,0,x,20,3,1)", "-30005"},
      {"MovLIO(100,nan,50,0,1,20,3,1)", "-30002"},
      {"Wait(3600001)", "-40001"},
      {"Wait(-1)", "-40001"},
      {"Wait(1.5)", "-30001"},
      {"Wait()", "-20000"},
      {"Sync(1)", "-20000"},
      {many, "-20000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command.substr(0, 40));
    const std::string expected = row.error + ",{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    // Only the reads of the shared road come before an option is refused.
    for (const PeerRequest& r : sent) EXPECT_EQ(r.ctrl, kRead) << listed(sent);
  }
  EXPECT_TRUE(recorder_.waitForLine("the set index is not set, please check setting", kEventDeadline));
}

// A lost effect packet answers -1. The kernel did not answer it, so nothing
// more is sent after it (each restore would wait out its own time-out with
// the command lock held); the next command puts its own changes back.
TEST_F(MotionCommands, LostEffectPacketsAreReportedAsFailures) {
  struct Row {
    std::string command;
    std::uint16_t id;
    bool restores;  // the command puts frames back when it succeeds
  };
  const std::vector<Row> rows = {
      {"Arc(100,0,0,0,150,50,0,0)", kArc, true},
      {"Circle(2,100,0,0,0,150,50,0,0)", kCircle, false},
      {"Arch(1)", kJumpHeights, false},
      {"MovLIO(100,200,50,0,1,20,3,1)", kOutputMove, true},
      {"MovJIO(100,200,50,0,1,20,3,1)", kOutputMove, true},
      {"Wait(500)", kWait, false},
  };
  const auto restoresFrames = [](const std::vector<PeerRequest>& sent) {
    return std::any_of(sent.begin(), sent.end(),
                       [](const PeerRequest& r) { return r.id == kUserFrame && r.ctrl == kQueued; }) &&
           std::any_of(sent.begin(), sent.end(),
                       [](const PeerRequest& r) { return r.id == kToolFrame && r.ctrl == kQueued; });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    peer_.setUnansweredNext(row.id, kQueued, 1);
    const std::string refused = "-1,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, refused, sent), refused);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().id, row.id) << "sent after the lost packet:" << listed(sent);

    const std::string done = "0,{}," + row.command + ";";
    EXPECT_EQ(call(row.command, done, sent), done);
    EXPECT_EQ(restoresFrames(sent), row.restores) << listed(sent);
  }
  EXPECT_TRUE(recorder_.waitForLine("restore failed user frame: not sent, the kernel is not answering",
                                    kEventDeadline));

  // Nor are the move's own options put back after a lost move.
  peer_.setUnansweredNext(kArc, kQueued, 1);
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("Arc(100,0,0,0,150,50,0,0,SpeedL=50)", "-1,{},Arc(100,0,0,0,150,50,0,0,SpeedL=50);", sent),
            "-1,{},Arc(100,0,0,0,150,50,0,0,SpeedL=50);");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().id, kArc) << listed(sent);
  EXPECT_TRUE(recorder_.waitForLine("alloc_SetARCCmd(&params, isQueue) error ,pack is nullptr", kEventDeadline));
}

TEST_F(MotionCommands, SyncWaitsForTheQueueAndSyncAllForTheSlideAxisToo) {
  peer_.setReadSequence(kAllDone, {{0}, {0}, {1}});
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("Sync()", "0,{},Sync();", sent), "0,{},Sync();");
  ASSERT_EQ(sent.size(), 3u) << listed(sent);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].id, kAllDone);
    EXPECT_EQ(sent[i].ctrl, kRead);
    if (i > 0) {
      EXPECT_GE(sent[i].at - sent[i - 1].at, 10ms);
    }
  }

  // The queue has run empty; the axis finishes at the third query.
  peer_.setReadSequence(kAllDone, {{1}});
  peer_.setReadSequence(kAxis, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
  EXPECT_EQ(call("SyncAll()", "0,{},SyncAll();", sent), "0,{},SyncAll();");
  ASSERT_EQ(sent.size(), 4u) << listed(sent);
  EXPECT_EQ(sent[0].id, kAllDone);
  const Bytes allDoneQuery = {0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].id, kAxis);
    EXPECT_EQ(sent[i].ctrl, kRead);
    EXPECT_EQ(sent[i].params, allDoneQuery);
    if (i > 1) {
      EXPECT_GE(sent[i].at - sent[i - 1].at, 50ms);
    }
  }

  // Without a rail in the project the link answers as for an absent driver
  // (negative): that ends the wait as finished.
  peer_.setReadSequence(kAxis, {{0, 0xFF, 0xFF, 0xFF, 0xFF}});
  EXPECT_EQ(call("SyncAll()", "0,{},SyncAll();", sent), "0,{},SyncAll();");
  ASSERT_EQ(sent.size(), 2u) << listed(sent);
  EXPECT_EQ(sent[1].id, kAxis);

  // Arguments get Sync's refusal, which stands: no axis wait behind it.
  EXPECT_EQ(call("SyncAll(1)", "-20000,{},SyncAll(1);", sent), "-20000,{},SyncAll(1);");
  EXPECT_TRUE(sent.empty()) << listed(sent);
}

// The queue run empty with its index one short of the last motion is the
// kernel's next cycle not yet come: Sync waits for it, for as long as a busy
// machine may hold the cycle back. Further short, the queue was cleared
// before the motion ran; one short for good, the cleared queue's index
// happened to be there.
TEST_F(MotionCommands, SyncWaitsOutAnIndexACycleBehindButNotAClearedQueue) {
  std::vector<PeerRequest> sent;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(call("Wait(1)", "0,{},Wait(1);", sent), "0,{},Wait(1);");  // indices 1-3
  peer_.setReadReply(kAllDone, {1});
  const Bytes zero = bytesOf(std::uint64_t{0});
  const Bytes two = bytesOf(std::uint64_t{2});
  const Bytes three = bytesOf(std::uint64_t{3});
  std::vector<Bytes> lagging(30, two);
  lagging.push_back(three);
  struct Row {
    const char* name;
    std::vector<Bytes> indices;
    std::string reply;
    std::size_t indexReads;  // at least
    std::chrono::milliseconds took;  // at least
  };
  const Row rows[] = {
      {"a cycle behind for 30 polls", lagging, "0,{},Sync();", 31, 300ms},
      {"reached at once", {three}, "0,{},Sync();", 1, 0ms},
      {"cleared", {zero}, "-1,{},Sync();", 1, 0ms},
      {"one short for good", {two}, "-1,{},Sync();", 2, 2s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peer_.setReadSequence(kCurrentIndex, row.indices);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call("Sync()", row.reply, sent), row.reply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, row.took);
    EXPECT_GE(std::count_if(sent.begin(), sent.end(), [](const PeerRequest& r) { return r.id == kCurrentIndex; }),
              static_cast<std::ptrdiff_t>(row.indexReads))
        << listed(sent);
  }
}

TEST_F(MotionCommands, SyncKeepsOnlyItsOwnPortWaiting) {
  peer_.setReadReply(kAllDone, {0});
  client_->send("Sync()");
  ASSERT_TRUE(waitFor(
      [&] {
        const auto all = peer_.requests();
        return std::count_if(all.begin(), all.end(), [](const PeerRequest& r) { return r.id == kAllDone; }) >= 2;
      },
      kEventDeadline));
  Client other(30003);
  ASSERT_TRUE(other.connected());
  EXPECT_EQ(other.exchange("Wait(20)", "0,{},Wait(20);"), "0,{},Wait(20);");
  EXPECT_EQ(client_->readFor(100ms), "") << "Sync answered before the queue ran empty";
  peer_.setReadReply(kAllDone, {1});
  EXPECT_EQ(client_->read(std::string("0,{},Sync();").size(), kEventDeadline), "0,{},Sync();");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test::motion
