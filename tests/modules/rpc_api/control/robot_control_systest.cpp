// Robot control commands through port 29999 against the data-server peer.
#include "tests/modules/rpc_api/control/control_rig.h"
#include "tests/modules/support/request_taker.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using namespace ids;
using Ids = std::vector<std::uint16_t>;

// Robot control commands sent on port 29999 are checked against the data-server peer through the
// RobotControl fixture, whose call helper returns the reply and fills the given vector with the
// requests the peer saw. Each test sets status words in the shared robot map, sends a command,
// then checks the reply code, the order of packet ids from idsOf, their ctrl byte and params, and
// the words left behind. Peer settings such as setReadReply, setReadSequence, setUnansweredNext
// and setRawAnswers are made before the call they shape. Words a test raises are set back to 0 so
// that later steps start from the same state.
TEST_F(RobotControl, RefusalsSendNothingAndLeaveTheWords) {
  // 258 arguments are no 2 (modulo 256).
  std::string many = "GetPose(0";
  // The loop appends 257 more zeros, so there are 258 arguments in all; reduced modulo 256 that
  // count would be 2, and the reply must still be -20000.
  for (int i = 1; i < 258; ++i) many += ",0";
  many += ")";
  struct Row {
    std::size_t setWord;  // 0: none
    std::string command;
    std::string reply;
    std::size_t unchanged;  // a word that must stay 0; 0: none
  };
  // Rows refused by a status word answer -1 and rows with a wrong argument count answer -20000;
  // the -3xxxx rows each carry an argument that is not a number.
  const std::vector<Row> rows = {
      {robot_map::kIsErr, "DisableRobot()", "-1", robot_map::kDisableRequest},
      {0, "DisableRobot(1)", "-20000", robot_map::kDisableRequest},
      {robot_map::kUnderEmergency, "ClearError()", "-1", robot_map::kClearErrorRequest},
      {robot_map::kScriptStatus, "ResetRobot()", "-1", 0},
      {robot_map::kIsErr, "Pause()", "-1", robot_map::kPauseCopy},
      {robot_map::kIsErr, "StartDrag()", "-1", robot_map::kDragStartRequest},
      {robot_map::kEmergencyHeld, "StartDrag()", "-1", robot_map::kDragStartRequest},
      {robot_map::kEStopRequest, "StartDrag()", "-1", robot_map::kDragStartRequest},
      {robot_map::kScriptStatus, "StartDrag()", "-1", robot_map::kDragStartRequest},
      {robot_map::kIsDisabled, "StartDrag()", "-1", robot_map::kDragStartRequest},
      {0, "StartDrag(1)", "-20000", robot_map::kDragStartRequest},
      {robot_map::kIsDisabled, "SetcaliHome()", "-1", 0},
      {robot_map::kScriptStatus, "SetcaliHome()", "-1", 0},
      {0, "GetPose(1)", "-20000", 0},
      {0, "GetPose(1,1,1)", "-20000", 0},
      {0, many, "-20000", 0},
      {0, "GetAngle(1)", "-20000", 0},
      {0, "PositiveSolution(1,2,3,4,0,0,10,0)", "-40007", 0},
      {0, "PositiveSolution(1,2,a,4,0,0,0,0)", "-30003", 0},
      {0, "PositiveSolution(1,2,3,4,0,0,0)", "-20000", 0},
      {0, "InverseSolution(1,2,3,4,0,12)", "-40006", 0},
      {0, "InverseSolution(1,2,3,4,0,0,0,12)", "-40008", 0},
      {0, "InverseSolution(1,2,3,4,0,0,x)", "-30007", 0},
      {0, "EmergencyStop(1)", "-20000", robot_map::kEStopRequest},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command.substr(0, 40) + " with word " + std::to_string(row.setWord));
    if (row.setWord != 0) setWord(row.setWord, 1);
    const std::string expected = row.reply + ",{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    // Every refusal comes before any packet, so nothing is sent even for the rows refused by a
    // status word.
    EXPECT_TRUE(sent.empty()) << describe(sent);
    if (row.unchanged != 0) {
      EXPECT_EQ(word(row.unchanged), 0);
    }
    // EXPECT failures do not leave the loop, so this reset always runs and the next row sees the
    // word at 0 again.
    if (row.setWord != 0) setWord(row.setWord, 0);
  }
  // With every refusal word clear, robot mode 4 alone refuses StartDrag.
  setRobotMode(4);
  EXPECT_EQ(call("StartDrag()", "-1,{},StartDrag();"), "-1,{},StartDrag();");
  setRobotMode(5);
  // Drag word 2 is the value StopDrag itself leaves (see DragTeachingOnAndOff), so a second stop
  // answers -1 and raises no stop request.
  setWord(robot_map::kDragMode, 2);
  EXPECT_EQ(call("StopDrag()", "-1,{},StopDrag();"), "-1,{},StopDrag();");
  EXPECT_EQ(word(robot_map::kDragStopRequest), 0);
}

TEST_F(RobotControl, QueueAndControlTypeCommands) {
  std::vector<PeerRequest> sent;
  // The argument x is not refused. sent is reused, and each call replaces its contents, as the
  // single-id checks after the next call show.
  EXPECT_EQ(call("AutoManual_Auto(x)", "0,{},AutoManual_Auto(x);", sent), "0,{},AutoManual_Auto(x);");
  ASSERT_EQ(idsOf(sent), Ids{kControlType});
  EXPECT_EQ(sent[0].ctrl, kWriteNow);
  EXPECT_EQ(sent[0].params, Bytes{1});
  EXPECT_EQ(call("AutoManual_Manual()", "0,{},AutoManual_Manual();", sent), "0,{},AutoManual_Manual();");
  ASSERT_EQ(idsOf(sent), Ids{kControlType});
  EXPECT_EQ(sent[0].params, Bytes{2});

  // PauseCopy is raised first so the test can see Begin clear it.
  setWord(robot_map::kPauseCopy, 1);
  EXPECT_EQ(call("Begin()", "0,{},Begin();", sent), "0,{},Begin();");
  ASSERT_EQ(idsOf(sent), (Ids{kControlType, kStartQueue}));
  EXPECT_EQ(sent[0].params, Bytes{1});
  EXPECT_EQ(word(robot_map::kControlType), 1);
  EXPECT_EQ(word(robot_map::kScriptStatus), 1);
  EXPECT_EQ(word(robot_map::kPauseCopy), 0);

  // End mirrors Begin: control type 2, a queue stop, and the script word back to 0.
  EXPECT_EQ(call("End()", "0,{},End();", sent), "0,{},End();");
  ASSERT_EQ(idsOf(sent), (Ids{kControlType, kStopQueue}));
  EXPECT_EQ(sent[0].params, Bytes{2});
  EXPECT_EQ(word(robot_map::kControlType), 2);
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);

  // Only the table's keys are callable.
  EXPECT_EQ(call("test(1,2,a,b=c)", "-10000,{},test(1,2,a,b=c);"), "-10000,{},test(1,2,a,b=c);");
  EXPECT_EQ(call("StartRobot()", "-10000,{},StartRobot();"), "-10000,{},StartRobot();");
}

TEST_F(RobotControl, ClearErrorAndClearCollisionFollowTheRawText) {
  // The text is padded with NULs and is cut at the first one; with no NUL, find gives npos and the
  // whole text is kept.
  const auto rawText = [](const PeerRequest& request) {
    const std::string text(request.params.begin(), request.params.end());
    return text.substr(0, text.find('\0'));
  };
  std::vector<PeerRequest> sent;
  // Nothing listed, no alarm in the kernel: the clear looks at both, then
  // clears.
  peer_.setRawAnswers({"[[],[],[],[],[],[]]", ""});
  EXPECT_EQ(call("ClearError()", "0,{},ClearError();", sent), "0,{},ClearError();");
  // GetErrorID comes first, then a read and an immediate write of the alarm id, then
  // ClearCollision as raw text.
  ASSERT_EQ(idsOf(sent), (Ids{kRawText, kClearAlarms, kClearAlarms, kRawText}));
  EXPECT_EQ(rawText(sent[0]), "GetErrorID()");
  EXPECT_EQ(sent[1].ctrl, kRead);
  EXPECT_EQ(sent[2].ctrl, kWriteNow);
  EXPECT_EQ(rawText(sent[3]), "ClearCollision()");
  // The clear itself is the raised request word, left for the data server to take.
  EXPECT_EQ(word(robot_map::kClearErrorRequest), 1);

  // Raw texts unanswered: the list and ClearCollision() both.
  setWord(robot_map::kClearErrorRequest, 0);
  // Both raw-text reads go unanswered, which turns the whole clear into -1.
  peer_.setUnansweredNext(kRawText, kRead, 2);
  EXPECT_EQ(call("ClearError()", "-1,{},ClearError();", sent), "-1,{},ClearError();");

  peer_.setRawAnswers({"abc"});
  // ClearCollision answers the raw text exactly as given, followed by the command and ';', with no
  // code or braces; a lost reply puts CommunicationError in its place.
  EXPECT_EQ(call("ClearCollision()", "abcClearCollision();"), "abcClearCollision();");
  peer_.setUnansweredNext(kRawText, kRead, 1);
  EXPECT_EQ(call("ClearCollision()", "CommunicationErrorClearCollision();"), "CommunicationErrorClearCollision();");
}

TEST_F(RobotControl, ResetRobotRestartsTheQueueAfterItsPause) {
  // The refusal table refuses ResetRobot at script word 1, but 2 is accepted.
  setWord(robot_map::kScriptStatus, 2);
  std::vector<PeerRequest> sent;
  const auto start = Clock::now();
  EXPECT_EQ(call("ResetRobot()", "0,{},ResetRobot();", sent), "0,{},ResetRobot();");
  // The stop-clear and the queue start are at least 160 ms apart.
  EXPECT_GE(Clock::now() - start, 160ms);
  EXPECT_EQ(idsOf(sent), (Ids{kStopClear, kStartQueue}));
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);
}

TEST_F(RobotControl, PauseStopsTheQueueAndReadsTheAxisOnlyWithASlideRail) {
  // A uint32 0 followed by an int32 -1 is the negative axis status; with no rail switched on,
  // Pause still answers 0.
  peer_.setReadReply(kExterAxis, concat(bytesOf(std::uint32_t{0}), bytesOf(std::int32_t{-1})));
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("Pause()", "0,{},Pause();", sent), "0,{},Pause();");
  ASSERT_EQ(idsOf(sent), (Ids{kControlType, kStopQueue, kClearAlarms, kExterAxis}));
  EXPECT_EQ(sent[0].params, Bytes{2});
  EXPECT_EQ(sent[2].ctrl, kRead);
  EXPECT_EQ(sent[3].ctrl, kWriteNow);
  // Pause writes 19 where Continue writes 20, each followed by eight zero bytes.
  EXPECT_EQ(sent[3].params, concat(bytesOf(std::uint32_t{19}), Bytes(8, 0)));
  EXPECT_EQ(word(robot_map::kControlType), 2);
  EXPECT_EQ(word(robot_map::kScriptStatus), 2);
  EXPECT_EQ(word(robot_map::kPauseCopy), 1);

  // With the rail switched on, the negative status gives -1, status 0 gives 0, and a lost axis
  // write gives -1.
  writeText(projectPath("process/auxJoint/switch.json"), R"({"auxJoint": true, "addPoints": false})");
  EXPECT_EQ(call("Pause()", "-1,{},Pause();"), "-1,{},Pause();");
  peer_.setReadReply(kExterAxis, concat(bytesOf(std::uint32_t{0}), bytesOf(std::int32_t{0})));
  EXPECT_EQ(call("Pause()", "0,{},Pause();"), "0,{},Pause();");
  peer_.setUnansweredNext(kExterAxis, kWriteNow, 1);
  EXPECT_EQ(call("Pause()", "-1,{},Pause();"), "-1,{},Pause();");

  // Refused by the kernel (alarm 106, conveyor tracking): -1, the script
  // word as it was, the rail not paused.
  Bytes alarms(32, 0);
  // The 32 bytes hold 256 alarm bits; 106 lands in byte 13, bit 2, which is the value 4.
  alarms[106 / 8] = 1u << (106 % 8);
  peer_.setReadReply(kClearAlarms, alarms);
  setWord(robot_map::kScriptStatus, 0);
  EXPECT_EQ(call("Pause()", "-1,{},Pause();", sent), "-1,{},Pause();");
  // The alarm read refuses the pause, so the axis is never written, and the script word stays at
  // 0.
  EXPECT_EQ(idsOf(sent), (Ids{kControlType, kStopQueue, kClearAlarms}));
  EXPECT_EQ(word(robot_map::kScriptStatus), 0);
}

TEST_F(RobotControl, DragTeachingOnAndOff) {
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("StartDrag()", "0,{},StartDrag();", sent), "0,{},StartDrag();");
  // Entering drag sends control type 2, a stop-clear and drag 0; leaving sends drag 1, a
  // stop-clear, a queue start and control type 1.
  ASSERT_EQ(idsOf(sent), (Ids{kControlType, kStopClear, kDrag}));
  EXPECT_EQ(sent[0].params, Bytes{2});
  EXPECT_EQ(sent[2].params, Bytes{0});
  EXPECT_EQ(word(robot_map::kControlType), 2);
  EXPECT_EQ(word(robot_map::kDragStartRequest), 1);
  EXPECT_EQ(word(robot_map::kDragMode), 1);

  EXPECT_EQ(call("StopDrag()", "0,{},StopDrag();", sent), "0,{},StopDrag();");
  ASSERT_EQ(idsOf(sent), (Ids{kDrag, kStopClear, kStartQueue, kControlType}));
  EXPECT_EQ(sent[0].params, Bytes{1});
  EXPECT_EQ(sent[3].params, Bytes{1});
  EXPECT_EQ(word(robot_map::kDragMode), 2);
  EXPECT_EQ(word(robot_map::kDragStopRequest), 1);
  EXPECT_EQ(word(robot_map::kControlType), 1);
}

TEST_F(RobotControl, SetcaliHomeLeavesDragTeachingFirst) {
  setWord(robot_map::kDragMode, 1);
  std::vector<PeerRequest> sent;
  const auto start = Clock::now();
  EXPECT_EQ(call("SetcaliHome()", "0,{},SetcaliHome();", sent), "0,{},SetcaliHome();");
  // The wait after leaving drag takes at least a second before the home write of 0x1F.
  EXPECT_GE(Clock::now() - start, 1s);
  ASSERT_EQ(idsOf(sent), (Ids{kDrag, kHome}));
  EXPECT_EQ(sent[0].params, Bytes{1});
  EXPECT_EQ(sent[1].ctrl, kWriteNow);
  EXPECT_EQ(sent[1].params, Bytes{0x1F});
  EXPECT_EQ(word(robot_map::kDragMode), 2);

  // With the drag word now 2, only the home write is sent.
  EXPECT_EQ(call("SetcaliHome()", "0,{},SetcaliHome();", sent), "0,{},SetcaliHome();");
  EXPECT_EQ(idsOf(sent), Ids{kHome});
}

// A lost reply of the packet that carries the command's effect is a failure;
// the command's other packets still go.
TEST_F(RobotControl, LostEffectPacketsAnswerFailure) {
  struct Row {
    std::string command;
    std::uint16_t lost;
    Ids sent;
    std::function<void()> before;
  };
  // Each before step sets the words that would otherwise refuse the command or change its packets,
  // such as the script word left by Begin and Pause, or the drag word StopDrag and SetcaliHome
  // check.
  const std::vector<Row> rows = {
      {"AutoManual_Auto()", kControlType, {kControlType}, [] {}},
      {"AutoManual_Manual()", kControlType, {kControlType}, [] {}},
      {"Begin()", kStartQueue, {kControlType, kStartQueue}, [] {}},
      {"End()", kStopQueue, {kControlType, kStopQueue}, [] {}},
      {"Pause()", kStopQueue, {kControlType, kStopQueue, kExterAxis}, [] {}},
      {"ResetRobot()", kStopClear, {kStopClear, kStartQueue}, [] { setWord(robot_map::kScriptStatus, 0); }},
      {"ResetRobot()", kStartQueue, {kStopClear, kStartQueue}, [] { setWord(robot_map::kScriptStatus, 0); }},
      {"StartDrag()", kDrag, {kControlType, kStopClear, kDrag}, [] { setWord(robot_map::kScriptStatus, 0); }},
      {"StopDrag()", kDrag, {kDrag, kStopClear, kStartQueue, kControlType}, [] { setWord(robot_map::kDragMode, 1); }},
      {"SetcaliHome()", kHome, {kHome}, [] { setWord(robot_map::kDragMode, 2); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + " losing " + std::to_string(row.lost));
    row.before();
    peer_.setUnansweredNext(row.lost, kWriteNow, 1);
    const std::string expected = "-1,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    EXPECT_EQ(idsOf(sent), row.sent) << describe(sent);
  }
}

TEST_F(RobotControl, DisableRobotWaitsForTheDisabledStatus) {
  {
    // The taker exists only inside this block; once it ends, nobody clears the disable request.
    const RequestTaker dataServer(robot_map::kDisableRequest);
    // Reads of 0, 0 and 1 take three polls about a second apart, hence the 1900 ms bound, and the
    // stop-clear follows.
    peer_.setReadSequence(kEnableStatus, {{0}, {0}, {1}});
    std::vector<PeerRequest> sent;
    const auto start = Clock::now();
    EXPECT_EQ(call("DisableRobot()", "0,{},DisableRobot();", sent), "0,{},DisableRobot();");
    EXPECT_GE(Clock::now() - start, 1900ms);
    EXPECT_EQ(idsOf(sent), (Ids{kEnableStatus, kEnableStatus, kEnableStatus, kStopClear}));
    EXPECT_EQ(word(robot_map::kScriptStatus), 0);
    EXPECT_EQ(word(robot_map::kControlType), 2);

    // A read without a reply is not yet disabled.
    peer_.setUnansweredNext(kEnableStatus, kRead, 2);
    EXPECT_EQ(call("DisableRobot()", "0,{},DisableRobot();", sent), "0,{},DisableRobot();");
    EXPECT_EQ(idsOf(sent), (Ids{kEnableStatus, kEnableStatus, kEnableStatus, kStopClear}));
  }

  // A robot already off, with nobody taking the request: an EnableRobot sent
  // next would meet the request still pending, so this is no success.
  peer_.setReadReply(kEnableStatus, {1});
  std::vector<PeerRequest> sent;
  const auto start = Clock::now();
  // Status 1 answers at the first read, yet with the request never cleared the call waits about
  // six seconds and answers -1.
  EXPECT_EQ(call("DisableRobot()", "-1,{},DisableRobot();", sent), "-1,{},DisableRobot();");
  EXPECT_GE(Clock::now() - start, 5900ms);
  EXPECT_EQ(idsOf(sent), (Ids{kEnableStatus}));
  EXPECT_EQ(word(robot_map::kDisableRequest), 1) << "the request stays for the data server";
  setWord(robot_map::kDisableRequest, 0);
}

// EmergencyStop answers 0 only once the data server took the request (it
// clears the word) and the kernel reports everything stopped.
TEST_F(RobotControl, EmergencyStopAnswersWhatTheKernelReports) {
  struct Row {
    const char* what;
    bool taken;
    std::vector<std::vector<std::uint8_t>> stopStatus;
    const char* reply;
    Ids sent;
    std::chrono::milliseconds atLeast;
  };
  const std::vector<Row> rows = {
      {"taken, stopped on the third read", true, {{0}, {0}, {1}}, "0", {kStopStatus, kStopStatus, kStopStatus}, 0ms},
      {"never taken", false, {{1}}, "-1", {}, 2900ms},
      {"taken, never stopped", true, {{0}}, "-1", {}, 900ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    setWord(robot_map::kEStopRequest, 0);
    peer_.setReadSequence(kStopStatus, row.stopStatus);
    // The data server's part: the request taken as soon as it is set.
    std::atomic<bool> done{false};
    // The thread captures row and done by reference; it is joined before the next row, so both
    // outlive it.
    std::thread server([&] {
      while (!done.load()) {
        if (row.taken && word(robot_map::kEStopRequest) != 0) setWord(robot_map::kEStopRequest, 0);
        std::this_thread::sleep_for(1ms);
      }
    });
    std::vector<PeerRequest> sent;
    const std::string expected = std::string(row.reply) + ",{},EmergencyStop();";
    const auto start = Clock::now();
    EXPECT_EQ(call("EmergencyStop()", expected, sent), expected);
    // A request never taken costs about three seconds, and a kernel that never reports the stop
    // about one.
    EXPECT_GE(Clock::now() - start, row.atLeast);
    done = true;
    server.join();
    // Between the reads, while the kernel does not report the robot stopped,
    // the queue is cleared again (what a move under way queued after the stop).
    Ids reads = idsOf(sent);
    // std::erase returns how many ids it removed, so clears counts the stop-clears.
    const auto clears = std::erase(reads, kStopClear);
    if (!row.sent.empty()) {
      EXPECT_EQ(reads, row.sent) << describe(sent);
    }
    // Only the row whose last status stays 0 must show a clear; in the first row the third read
    // already reports the stop.
    if (row.taken && row.stopStatus.back() == std::vector<std::uint8_t>{0}) {
      EXPECT_GE(clears, 1u) << describe(sent);
    }
    if (!row.taken) {
      EXPECT_TRUE(sent.empty()) << describe(sent);
      EXPECT_EQ(word(robot_map::kEStopRequest), 1) << "the request stays for the data server";
    }
  }
  setWord(robot_map::kEStopRequest, 0);
}

// The one slow case: eleven reads a second apart.
TEST_F(RobotControl, DisableRobotGivesUpWhenTheRobotStaysOn) {
  peer_.setReadReply(kEnableStatus, {0});
  std::vector<PeerRequest> sent;
  const auto start = Clock::now();
  EXPECT_EQ(call("DisableRobot()", "-1,{},DisableRobot();", sent, 10s + kEventDeadline), "-1,{},DisableRobot();");
  EXPECT_GE(Clock::now() - start, 9500ms);
  // Eleven status reads and no stop-clear: a robot that stays on is never cleared.
  EXPECT_EQ(sent.size(), 11u) << describe(sent);
  EXPECT_EQ(find(sent, kStopClear), nullptr);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
