// The move commands through port 29999 as a client meets them, with the
// data-server peer recording every packet brevan exchanges.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/data_server_peer/data_server_peer.h"
#include "install_paths.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/command_call.h"
#include "tests/modules/support/peer_records.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::sim::PeerRequest;

// These are the packet ids and control bytes as the peer records them. kRead packets carry no
// params, kQueued is the control of every packet put into the motion queue, and kWriteNow is what
// RelMov*User uses to send its user frame.
constexpr std::uint16_t kTransition = 51;
constexpr std::uint16_t kCommonParams = 83;
constexpr std::uint16_t kMove = 84;
constexpr std::uint16_t kUserFrame = 250;
constexpr std::uint16_t kToolFrame = 251;
// This is the id answered with the room left in the motion queue, given as a 32-bit count in
// QueuesOnlyIntoRoom.
constexpr std::uint16_t kLeftSpace = 247;
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWriteNow = 0x01;
constexpr std::uint8_t kQueued = 0x03;

// The kernel's frames as the peer reports them: user and tool index 0.
const Bytes kKernelUser = concat(bytesOf(std::uint32_t{0}), floats({5, 6, 7, 8}));
// Both frame replies start with index 0. A move queues exactly these bytes back as its frame
// restores.
const Bytes kKernelTool = concat(bytesOf(std::uint32_t{0}), floats({9, 10, 11, 12}));
// This is the CP ratio the peer answers to a kTransition read; a move with CP= queues it back
// after the move.
constexpr std::uint8_t kKernelCp = 20;

// Stored user frames 1 and 3 (frame 5 is not set).
const Bytes kUserFrame1 = concat(bytesOf(std::uint32_t{1}), floats({100, 50, 0, 30}));
// Each is the stored frame's index followed by the first four of its six params as floats, as
// writeUserFrames writes them for entries 1 and 3.
const Bytes kUserFrame3 = concat(bytesOf(std::uint32_t{3}), floats({-20, 40, 10, 90}));

// One packet as expectSequence compares it. The length field is left out because call() checks it
// against params for every recorded packet.
struct Req {
  std::uint16_t id;
  std::uint8_t ctrl;
  Bytes params;
};

// Builds the params of a kMove packet: the mode byte, then x, y, z and r as floats. The rows use
// mode 1 for MovJ, 2 for MovL, 4 for JointMovJ, 6 for RelMovJ and RelJointMovJ, 7 for RelMovLUser
// and 8 for RelMovJUser.
Bytes move(std::uint8_t mode, float x, float y, float z, float r) {
  return concat(Bytes{mode}, floats({x, y, z, r}));
}

// Returns a copy of kKernelRatios with the float at one byte offset replaced; the rows put SpeedJ
// at offset 0 and AccL at 20. The offset plus four must stay within the block, because std::copy
// does no bounds check.
Bytes ratiosWith(std::size_t offset, float value) {
  Bytes ratios = kKernelRatios;
  const Bytes v = bytesOf(value);
  std::copy(v.begin(), v.end(), ratios.begin() + static_cast<std::ptrdiff_t>(offset));
  return ratios;
}

// Gives expected lists the same printed form as recorded ones, taking the length from params, so
// failure messages show what was sent and what was wanted in one format.
std::string describeFull(const std::vector<Req>& requests) {
  std::vector<PeerRequest> listed;
  for (const Req& r : requests) listed.push_back({r.id, r.ctrl, static_cast<std::uint16_t>(r.params.size()), r.params});
  return describe(listed);
}

// Writes ten user-frame entries with only 0, 1 and 3 enabled, so index 5 names a frame that is not
// set. It runs in SetUp before Brevan starts, because the tables are read at start.
void writeUserFrames() {
  const std::filesystem::path dir = std::filesystem::path(zelor::paths::kProjectDir) / "settings/coordinate";
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / "user.json", std::ios::trunc);
  out << "[";
  for (int i = 0; i < 10; ++i) {
    // Entries 1 and 3 get the params that kUserFrame1 and kUserFrame3 expect; every other entry
    // stays zero.
    const char* params = i == 1 ? "[100,50,0,30,0,0]" : i == 3 ? "[-20,40,10,90,0,0]" : "[0,0,0,0,0,0]";
    out << (i ? "," : "") << "{\"enable\":" << (i == 0 || i == 1 || i == 3 ? "true" : "false")
        << ",\"params\":" << params << "}";
  }
  out << "]";
}

class MoveCommands : public ::testing::Test {
 protected:
  // The replies are set before peer_.start(), and the peer starts before Brevan. Each read a
  // command makes is therefore answered with the fixed kernel values that the rows expect back in
  // restores.
  void SetUp() override {
    // The frame tables are read when brevan starts.
    writeUserFrames();
    peer_.setControlMode("tcp");
    peer_.setReadReply(kCommonParams, kKernelRatios);
    peer_.setReadReply(kUserFrame, kKernelUser);
    peer_.setReadReply(kToolFrame, kKernelTool);
    peer_.setReadReply(kTransition, {kKernelCp});
    peer_.start();
    brevan_ = std::make_unique<Brevan>();
    ASSERT_TRUE(brevan_->waitForPorts()) << "ports 29999 and 30003 never listened";
    client_ = std::make_unique<Client>(29999);
    ASSERT_TRUE(client_->connected());
  }

  // Sends the command; returns its reply, the packets it made in sent. The
  // read of the queue's room before the first queued packet is left out
  // unless asked for (QueuesOnlyIntoRoom shows it).
  std::string call(const std::string& command, const std::string& expected, std::vector<Req>& sent,
                   bool withRoomReads = false) {
    std::vector<PeerRequest> made;
    const std::string reply = callCommand(*client_, peer_, command, expected, made);
    // sent is cleared first, so a vector reused across calls holds only the latest command's
    // packets.
    sent.clear();
    for (const PeerRequest& r : made) {
      // Each recorded length field must equal the size of its params. It is checked here once for
      // every command, so no row has to check it.
      EXPECT_EQ(r.length, r.params.size()) << "request " << r.id;
      if (r.id == kLeftSpace && !withRoomReads) continue;
      sent.push_back({r.id, r.ctrl, r.params});
    }
    return reply;
  }

  // Returns true when any packet in sent is a move, whatever its control; the refusal tests use it
  // to show that no motion was queued.
  static bool hasMove(const std::vector<Req>& sent) {
    return std::any_of(sent.begin(), sent.end(), [](const Req& r) { return r.id == kMove; });
  }

  // Collects brevan's log lines, which the failure tests read through waitForLine and lines().
  ChannelRecorder recorder_{15};
  zelor::sim::DataServerPeer peer_;
  std::unique_ptr<Brevan> brevan_;
  std::unique_ptr<Client> client_;
};

// The ASSERT on size returns from this helper on a count mismatch, so the loop never indexes past
// either list. Its message prints both lists in full.
void expectSequence(const std::vector<Req>& sent, const std::vector<Req>& expected) {
  ASSERT_EQ(sent.size(), expected.size()) << "sent:" << describeFull(sent) << "\nwanted:" << describeFull(expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_EQ(sent[i].id, expected[i].id);
    EXPECT_EQ(static_cast<int>(sent[i].ctrl), static_cast<int>(expected[i].ctrl));
    EXPECT_EQ(sent[i].params, expected[i].params);
  }
}

// Every row runs against the same brevan, so a row can show what an earlier row's restores left
// current.
TEST_F(MoveCommands, QueueTheMoveBetweenTheirSettingsAndTheRestoreOfThem) {
  const Req readUser{kUserFrame, kRead, {}};
  const Req readTool{kToolFrame, kRead, {}};
  const Req readRatios{kCommonParams, kRead, {}};
  const Req restoreUser{kUserFrame, kQueued, kKernelUser};
  const Req restoreTool{kToolFrame, kQueued, kKernelTool};
  const Req restoreRatios{kCommonParams, kQueued, kKernelRatios};
  struct Row {
    std::string command;
    std::vector<Req> sequence;
  };
  // The frame commands read the user frame, the tool frame and the ratios first, and end with the
  // user and tool restores. A ratio option, User= or CP= adds its own packets around the move,
  // with the ratio and CP restores coming before the frame restores. Several options combine into
  // one ratio packet, each value at its own slot whatever its place in the command: SpeedJ 60 at
  // offset 0, AccJ 30 at 4, SpeedL 40 at 12 and AccL 20 at 20. The joint and relative commands
  // read only the ratios.
  const std::vector<Row> rows = {
      {"MovJ(100,200,50,0)",
       {readUser, readTool, readRatios,
        {kMove, kQueued, {0x01, 0, 0, 0xC8, 0x42, 0, 0, 0x48, 0x43, 0, 0, 0x48, 0x42, 0, 0, 0, 0}},
        restoreUser, restoreTool}},
      {"MovJ(100,200,50,0,SpeedJ=50)",
       {readUser, readTool, readRatios, {kCommonParams, kQueued, ratiosWith(0, 50)},
        {kMove, kQueued, move(1, 100, 200, 50, 0)}, restoreRatios, restoreUser, restoreTool}},
      {"MovJ(100,200,50,0,SpeedL=40,AccJ=30,AccL=20,SpeedJ=60)",
       {readUser, readTool, readRatios,
        {kCommonParams, kQueued,
         concat(floats({60, 30, 13, 40, 15, 20}), floats({17, 18, 19}))},
        {kMove, kQueued, move(1, 100, 200, 50, 0)}, restoreRatios, restoreUser, restoreTool}},
      {"MovJ(100,200,50,0,CP=30)",
       {readUser, readTool, readRatios, {kTransition, kRead, {}}, {kTransition, kQueued, {30}},
        {kMove, kQueued, move(1, 100, 200, 50, 0)}, {kTransition, kQueued, {kKernelCp}}, restoreUser,
        restoreTool}},
      // Twice: the restore makes frame 0 current again, so the second one
      // switches to frame 1 as well.
      {"MovJ(100,200,50,0,User=1)",
       {readUser, readTool, readRatios, readUser, {kUserFrame, kQueued, kUserFrame1}, restoreRatios,
        {kMove, kQueued, move(1, 100, 200, 50, 0)}, restoreRatios, restoreUser, restoreTool}},
      {"MovJ(100,200,50,0,User=1)",
       {readUser, readTool, readRatios, readUser, {kUserFrame, kQueued, kUserFrame1}, restoreRatios,
        {kMove, kQueued, move(1, 100, 200, 50, 0)}, restoreRatios, restoreUser, restoreTool}},
      {"MovL(-100.5,200,50,45)",
       {readUser, readTool, readRatios, {kMove, kQueued, move(2, -100.5F, 200, 50, 45)}, restoreUser, restoreTool}},
      {"JointMovJ(10,20,-30,40)", {readRatios, {kMove, kQueued, move(4, 10, 20, -30, 40)}}},
      {"RelMovJ(1,-2,3,-4)", {readRatios, {kMove, kQueued, move(6, 1, -2, 3, -4)}}},
      {"RelMovL(10,0,0)",
       {readRatios, {kMove, kQueued, {0x07, 0, 0, 0x20, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
      {"RelJointMovJ(1,2,3,4,0,0,SpeedJ=20)",
       {readRatios, readRatios, {kCommonParams, kQueued, ratiosWith(0, 20)}, {kMove, kQueued, move(6, 1, 2, 3, 4)},
        restoreRatios}},
      {"RelJointMovJ(1,2,3,4,0,0,CP=30)",
       {readRatios, readRatios, restoreRatios, {kTransition, kRead, {}}, {kTransition, kQueued, {30}},
        {kMove, kQueued, move(6, 1, 2, 3, 4)}, restoreRatios, {kTransition, kQueued, {kKernelCp}}}},
      {"RelMovJUser(1,2,3,4,0,0,3)", {{kUserFrame, kWriteNow, kUserFrame3}, {kMove, kQueued, move(8, 1, 2, 3, 4)}}},
      {"RelMovLUser(1,2,3,4,0,0,3,AccL=40)",
       {readRatios, readRatios, {kCommonParams, kQueued, ratiosWith(20, 40)}, {kUserFrame, kWriteNow, kUserFrame3},
        {kMove, kQueued, move(7, 1, 2, 3, 4)}, restoreRatios}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // An accepted command answers 0, empty braces and its own text, matched byte for byte.
    const std::string expected = "0,{}," + row.command + ";";
    std::vector<Req> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected) << "the reply never carries the queue index";
    expectSequence(sent, row.sequence);
  }
}

TEST_F(MoveCommands, RefusedCommandsQueueNoMove) {
  const Req restoreUser{kUserFrame, kQueued, kKernelUser};
  const Req restoreTool{kToolFrame, kQueued, kKernelTool};
  const Req restoreRatios{kCommonParams, kQueued, kKernelRatios};
  // This is what must close sent after the refusal: nothing at all, the user and tool restores,
  // the ratio restore, or the ratio restore followed by the CP restore.
  enum class After { Nothing, Frames, Ratios, RatiosAndCp };
  struct Row {
    std::string command;
    std::string reply;
    After after;
  };
  // For MovJ and MovL, bad coordinates are refused before any packet is sent, but a bad option is
  // refused after the frame reads, so the frame restores end the exchange. RelJointMovJ with
  // SpeedJ reads and restores the ratios even when a coordinate is bad, while its SpeedL form
  // answers -1 and sends nothing. JointMovJ(0,0,50,0) is refused here under the project's limits.
  const std::vector<Row> rows = {
      {"MovJ(200,0,0)", "-20000", After::Nothing},
      {"MovJ(200,a,0,0)", "-30002", After::Nothing},
      {"MovJ(1e11,0,0,0)", "-40001", After::Nothing},
      {"MovJ(200,0,0,nan)", "-30004", After::Nothing},
      {"MovJ(200,0,-inf,0)", "-30003", After::Nothing},
      {"MovL(200,0,0,1e39)", "-40004", After::Nothing},
      {"MovJ(200,0,0,0,SpeedJ=150)", "-40004", After::Frames},
      {"MovJ(200,0,0,0,SpeedJ=0)", "-40004", After::Frames},
      {"MovJ(200,0,0,0,SpeedJ=2.5)", "-30001", After::Frames},
      {"MovJ(200,0,0,0,SpeedJ=x)", "-30001", After::Frames},
      {"MovJ(200,0,0,0,User=12)", "-40004", After::Frames},
      {"MovJ(200,0,0,0,User=5)", "-1", After::Frames},
      {"MovJ(200,0,0,0,CP=150)", "-40004", After::Frames},
      {"MovJ(200,0,0,0,CP=x)", "-30001", After::Frames},
      {"MovJ(200,0,0,0,Tool=0,CP=150)", "-40005", After::Frames},
      {"JointMovJ(0,0,50,0)", "-40003", After::Nothing},
      {"JointMovJ(133,0,0,0)", "-40001", After::Nothing},
      {"RelMovJ(1,2,3)", "-20000", After::Nothing},
      {"RelMovL(1,2)", "-20000", After::Nothing},
      {"RelMovL(1,nan,3)", "-30002", After::Nothing},
      {"RelJointMovJ(1,2,3,4,0,0,SpeedL=20)", "-1", After::Nothing},
      {"RelJointMovJ(1,a,3,4,0,0,SpeedJ=20)", "-30002", After::Ratios},
      {"RelJointMovJ(1,2,nan,4,0,0,SpeedJ=20)", "-30003", After::Ratios},
      {"RelJointMovJ(1,2,3,inf)", "-30004", After::Nothing},
      {"RelJointMovJ(1,2,3)", "-20000", After::Nothing},
      {"RelJointMovJ(1,2,3,4,0,0,SpeedJ20)", "-40006", After::Nothing},
      {"RelJointMovJ(1,2,3,4,0,0,SpeedJ=abc)", "-30006", After::Nothing},
      {"RelJointMovJ(1,2,3,4,0,0,CP=150)", "-40006", After::Ratios},
      {"RelMovJUser(1,2,3,4,0,0,5)", "-30006", After::Nothing},
      {"RelMovJUser(1,2,3,4,0,0,-1)", "-30006", After::Nothing},
      {"RelMovJUser(1,2,3,4,0,0,-2)", "-30006", After::Nothing},
      {"RelMovJUser(1,2,3,4,0,0,12)", "-30006", After::Nothing},
      {"RelMovJUser(1,2,3,4,0,0,x)", "-30006", After::Nothing},
      {"RelMovJUser(1,2,3,4,0,0)", "-20000", After::Nothing},
      {"RelMovJUser(1,2,3)", "-20000", After::Nothing},
      {"RelMovJUser(1,b,3,4,0,0,3)", "-30002", After::Nothing},
      {"RelMovLUser(1,2,inf,4,0,0,3)", "-30003", After::Nothing},
      {"RelMovLUser(1,2,3,4,0,0,3,SpeedJ=20)", "-1", After::Nothing},
      {"RelMovJUser(1,2,3,4,0,0,5,SpeedJ=20,CP=30)", "-30006", After::RatiosAndCp},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = row.reply + ",{}," + row.command + ";";
    std::vector<Req> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    // No row may queue a move, whatever else it sent.
    EXPECT_FALSE(hasMove(sent)) << describeFull(sent);
    switch (row.after) {
      case After::Nothing:
        EXPECT_TRUE(sent.empty()) << describeFull(sent);
        break;
      case After::Frames:
        ASSERT_GE(sent.size(), 2u) << describeFull(sent);
        // Only the last two packets are checked; the reads and queued options before them vary by
        // row.
        expectSequence({sent.end() - 2, sent.end()}, {restoreUser, restoreTool});
        break;
      case After::Ratios:
        ASSERT_FALSE(sent.empty());
        expectSequence({sent.end() - 1, sent.end()}, {restoreRatios});
        break;
      case After::RatiosAndCp:
        ASSERT_GE(sent.size(), 2u) << describeFull(sent);
        expectSequence({sent.end() - 2, sent.end()}, {restoreRatios, {kTransition, kQueued, {kKernelCp}}});
        break;
    }
  }

  // Without the project's joint limits the defaults hold: J3 5 .. 245.
  const std::filesystem::path structure =
      std::filesystem::path(zelor::paths::kProjectDir) / "properties/structure.json";
  // Moving structure.json aside takes effect on the next command without restarting brevan. J3 2
  // is then refused, and 50, which was refused above, is accepted.
  const std::filesystem::path aside = structure.string() + ".aside";
  std::filesystem::rename(structure, aside);
  std::vector<Req> sent;
  EXPECT_EQ(call("JointMovJ(0,0,2,0)", "-40003,{},JointMovJ(0,0,2,0);", sent), "-40003,{},JointMovJ(0,0,2,0);");
  EXPECT_TRUE(sent.empty()) << describeFull(sent);
  EXPECT_EQ(call("JointMovJ(0,0,50,0)", "0,{},JointMovJ(0,0,50,0);", sent), "0,{},JointMovJ(0,0,50,0);");
  EXPECT_TRUE(hasMove(sent));
  // The file is put back so that later tests run with the project's own limits.
  std::filesystem::rename(aside, structure);
}

TEST_F(MoveCommands, LostPacketsAreReportedAsFailures) {
  std::vector<Req> sent;
  // The frames could not be saved: nothing is queued.
  peer_.setUnansweredNext(kUserFrame, kRead, 1);
  EXPECT_EQ(call("MovJ(100,200,50,0)", "-1,{},MovJ(100,200,50,0);", sent), "-1,{},MovJ(100,200,50,0);");
  expectSequence(sent, {{kUserFrame, kRead, {}}});

  peer_.setUnansweredNext(kToolFrame, kRead, 1);
  EXPECT_EQ(call("MovL(100,200,50,0)", "-1,{},MovL(100,200,50,0);", sent), "-1,{},MovL(100,200,50,0);");
  // A lost tool read still comes after the user read, and nothing is queued after either.
  expectSequence(sent, {{kUserFrame, kRead, {}}, {kToolFrame, kRead, {}}});

  // The move itself lost: the kernel is not answering, so nothing more is
  // sent (each restore would wait out its time-out with the command lock
  // held); the next move puts its own changes back.
  peer_.setUnansweredNext(kMove, kQueued, 1);
  EXPECT_EQ(call("MovJ(100,200,50,0,CP=30)", "-1,{},MovJ(100,200,50,0,CP=30);", sent),
            "-1,{},MovJ(100,200,50,0,CP=30);");
  ASSERT_GE(sent.size(), 2u) << describeFull(sent);
  // The queued CP change is second to last and the lost move is last: nothing follows the move,
  // not even the CP restore.
  EXPECT_EQ(sent.end()[-2].id, kTransition) << describeFull(sent);
  EXPECT_EQ(sent.back().id, kMove) << describeFull(sent);
  EXPECT_TRUE(recorder_.waitForLine("restore failed CP: not sent, the kernel is not answering", kEventDeadline));

  peer_.setUnansweredNext(kMove, kQueued, 1);
  EXPECT_EQ(call("RelJointMovJ(1,2,3,4,0,0,SpeedJ=20)", "-1,{},RelJointMovJ(1,2,3,4,0,0,SpeedJ=20);", sent),
            "-1,{},RelJointMovJ(1,2,3,4,0,0,SpeedJ=20);");
  ASSERT_FALSE(sent.empty());
  // RelJointMovJ likewise ends at the lost move, without its ratio restore.
  EXPECT_EQ(sent.back().id, kMove) << describeFull(sent);

  EXPECT_EQ(call("MovJ(100,200,50,0,CP=30)", "0,{},MovJ(100,200,50,0,CP=30);", sent),
            "0,{},MovJ(100,200,50,0,CP=30);");
  // This move's own CP, user and tool restores close the exchange, putting back what the lost
  // moves left changed.
  ASSERT_GE(sent.size(), 3u) << describeFull(sent);
  expectSequence({sent.end() - 3, sent.end()}, {{kTransition, kQueued, {kKernelCp}},
                                                {kUserFrame, kQueued, kKernelUser},
                                                {kToolFrame, kQueued, kKernelTool}});

  // Without the kernel's ratios an option could never be put back: nothing
  // is queued.
  peer_.setUnansweredNext(kCommonParams, kRead, 1);
  EXPECT_EQ(call("MovJ(100,200,50,0,SpeedJ=50)", "-1,{},MovJ(100,200,50,0,SpeedJ=50);", sent),
            "-1,{},MovJ(100,200,50,0,SpeedJ=50);");
  EXPECT_FALSE(hasMove(sent));
  // No packet at all is queued, not only no move; the reads are all that is sent.
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Req& r) { return r.ctrl == kQueued; }))
      << describeFull(sent);

  // Nor could a CP ratio that was not read.
  peer_.setUnansweredNext(kTransition, kRead, 1);
  EXPECT_EQ(call("JointMovJ(10,20,-30,40,CP=30)", "-1,{},JointMovJ(10,20,-30,40,CP=30);", sent),
            "-1,{},JointMovJ(10,20,-30,40,CP=30);");
  EXPECT_FALSE(hasMove(sent));
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Req& r) { return r.ctrl == kQueued; }))
      << describeFull(sent);

  // A plain move without its options' read still runs.
  peer_.setUnansweredNext(kCommonParams, kRead, 1);
  EXPECT_EQ(call("MovJ(100,200,50,0)", "0,{},MovJ(100,200,50,0);", sent), "0,{},MovJ(100,200,50,0);");
  EXPECT_TRUE(hasMove(sent));
}

// An option or CP ratio that did not reach the kernel's queue would leave the
// move to run with whatever is in force: the move is not sent.
TEST_F(MoveCommands, AFailedOptionOrCpPushSendsNoMove) {
  struct Row {
    std::string command;
    std::uint16_t id;  // the queued packet that gets no kernel reply
  };
  const Row rows[] = {
      {"MovJ(100,200,50,0,SpeedJ=50)", kCommonParams},
      {"MovL(100,200,50,0,CP=30)", kTransition},
      {"RelJointMovJ(1,2,3,4,0,0,SpeedJ=20)", kCommonParams},
      {"JointMovJ(10,20,-30,40,CP=30)", kTransition},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // Only the queued push of the option or CP goes unanswered; the reads before it are answered
    // as set up in SetUp.
    peer_.setUnansweredNext(row.id, kQueued, 1);
    std::vector<Req> sent;
    const std::string expected = "-1,{}," + row.command + ";";
    EXPECT_EQ(call(row.command, expected, sent), expected);
    // Only the -1 reply and the missing move are checked here, not the other packets that were
    // sent.
    EXPECT_FALSE(hasMove(sent)) << describeFull(sent);
  }
}

// A restore that fails after the move was queued is logged and not sent
// again, and the restores after it are not sent either (each would wait out
// the time-out with the command lock held); the move's reply stands, and
// the next command puts its changes back again.
TEST_F(MoveCommands, AFailedRestoreEndsTheRestoresAndIsLogged) {
  std::vector<Req> sent;
  // The first queued user-frame packet of a plain MovJ is its restore, so the move goes through
  // and only that restore is lost.
  peer_.setUnansweredNext(kUserFrame, kQueued, 1);
  EXPECT_EQ(call("MovJ(100,200,50,0)", "0,{},MovJ(100,200,50,0);", sent), "0,{},MovJ(100,200,50,0);");
  ASSERT_GE(sent.size(), 2u) << describeFull(sent);
  // The lost user restore comes right after the move and ends the exchange; the tool restore is
  // not sent.
  expectSequence({sent.end() - 2, sent.end()},
                 {{kMove, kQueued, move(1, 100, 200, 50, 0)}, {kUserFrame, kQueued, kKernelUser}});
  EXPECT_TRUE(recorder_.waitForLine("restore failed user frame", kEventDeadline));
  EXPECT_TRUE(recorder_.waitForLine("restore failed tool frame: not sent", kEventDeadline));
  const std::vector<std::string> lines = recorder_.lines();
  // The first failure must be logged with the [error] tag, while the tool line only needs to
  // appear.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("restore failed user frame") != std::string::npos && line.find("[error]") != std::string::npos;
  })) << "not logged at error level";

  // The kernel answers again: the next move's frames are put back.
  EXPECT_EQ(call("MovL(100,200,50,0)", "0,{},MovL(100,200,50,0);", sent), "0,{},MovL(100,200,50,0);");
  ASSERT_GE(sent.size(), 3u) << describeFull(sent);
  expectSequence({sent.end() - 3, sent.end()}, {{kMove, kQueued, move(2, 100, 200, 50, 0)},
                                                {kUserFrame, kQueued, kKernelUser},
                                                {kToolFrame, kQueued, kKernelTool}});
}

// The queue's room is read once per command, right before its first queued
// packet, for every packet the command may queue; a command the queue has
// no room for queues nothing, puts nothing back and answers -1. The left
// space 0 stands for 64 or 128 entries waiting: no room is counted on.
TEST_F(MoveCommands, QueuesOnlyIntoRoom) {
  const Req readUser{kUserFrame, kRead, {}};
  const Req readTool{kToolFrame, kRead, {}};
  const Req readRatios{kCommonParams, kRead, {}};
  const Req readRoom{kLeftSpace, kRead, {}};
  struct Row {
    std::string command;
    std::vector<Req> withRoom;     // up to the first queued packet
    std::vector<Req> withoutRoom;  // all of it
  };
  // withRoom is checked as a prefix of sent, up to and including the first queued packet.
  // withoutRoom is all of sent, so without room the room read comes after the other reads and ends
  // the exchange.
  const std::vector<Row> rows = {
      {"MovJ(100,200,50,0)",
       {readUser, readTool, readRatios, readRoom, {kMove, kQueued, move(1, 100, 200, 50, 0)}},
       {readUser, readTool, readRatios, readRoom}},
      {"MovJ(100,200,50,0,SpeedJ=50)",
       {readUser, readTool, readRatios, readRoom, {kCommonParams, kQueued, ratiosWith(0, 50)}},
       {readUser, readTool, readRatios, readRoom}},
      {"JointMovJ(10,20,-30,40)",
       {readRatios, readRoom, {kMove, kQueued, move(4, 10, 20, -30, 40)}},
       {readRatios, readRoom}},
      {"RelJointMovJ(1,2,3,4,0,0,SpeedJ=20)",
       {readRatios, readRatios, readRoom, {kCommonParams, kQueued, ratiosWith(0, 20)}},
       {readRatios, readRatios, readRoom}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    std::vector<Req> sent;
    // A room of 64 leaves space for every packet these commands queue.
    peer_.setReadReply(kLeftSpace, bytesOf(std::uint32_t{64}));
    const std::string done = "0,{}," + row.command + ";";
    // withRoomReads is true here so that readRoom stays in sent and can be placed.
    EXPECT_EQ(call(row.command, done, sent, true), done);
    ASSERT_GE(sent.size(), row.withRoom.size()) << describeFull(sent);
    expectSequence({sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(row.withRoom.size())}, row.withRoom);
    // There must be exactly one room read, even for SpeedJ, which queues the option, the move and
    // the restores.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Req& r) { return r.id == kLeftSpace; }), 1)
        << describeFull(sent);

    // With a room of 0 the command answers -1, and only the reads and the room read are sent.
    peer_.setReadReply(kLeftSpace, bytesOf(std::uint32_t{0}));
    const std::string refused = "-1,{}," + row.command + ";";
    EXPECT_EQ(call(row.command, refused, sent, true), refused);
    expectSequence(sent, row.withoutRoom);
  }
}

TEST_F(MoveCommands, LogTheMoveWithItsModeName) {
  std::vector<Req> sent;
  // The replies are ignored here; only the log lines below are checked.
  call("MovJ(100,200,50,0)", "0,{},MovJ(100,200,50,0);", sent);
  call("RelMovL(10,0,0)", "0,{},RelMovL(10,0,0);", sent);
  call("RelMovJUser(1,2,3,4,0,0,3)", "0,{},RelMovJUser(1,2,3,4,0,0,3);", sent);
  call("MovJ(200,x,0,0)", "-30002,{},MovJ(200,x,0,0);", sent);
  // RelMovL's three arguments are logged with a fourth 0. For RelMovJUser only its arguments and
  // mode name are required, and the refused MovJ logs that its second argument held a string.
  for (const char* line : {"[MovJ]:100,200,50,0  method:PTPMOVJXYZMode", "[RelMovL]:10,0,0,0  method:PTPMOVLXYZINCMode",
                           "1,2,3,4 method:PTPMOVJXYZINCMode", "The 2 parameter contains a string"}) {
    EXPECT_TRUE(recorder_.waitForLine(line, kEventDeadline)) << line;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
