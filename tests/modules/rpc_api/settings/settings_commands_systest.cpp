// The settings commands through port 29999 as a client meets them, with the
// data-server peer recording every packet brevan exchanges.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/ipc/payload_memory_holder.h"
#include "lib/common/protocol/command_ids.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/command_call.h"
#include "tests/modules/support/payload_memory.h"
#include "tests/modules/support/peer_records.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::sim::PeerRequest;

// Id of the block holding the kernel's nine ratios as 4-byte floats (36 bytes). The ratio commands
// read it first and then write the whole block back.
constexpr std::uint16_t kCommonParams = 83;
// Control bytes of a packet: a read, a write applied at once, and a write that goes into the
// kernel's queue.
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWriteNow = 0x01;
constexpr std::uint8_t kQueued = 0x03;

// Each test starts its own peer, brevan and client, so settings a test makes do not carry over
// into the next test.
class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads of kCommonParams answer kKernelRatios, so the ratio commands always have current
    // values to merge their own value into.
    peer_.setControlMode("tcp");
    peer_.setReadReply(kCommonParams, kKernelRatios);
    peer_.start();
    // An ASSERT in SetUp ends the test before its body runs if the ports never open or the client
    // cannot connect.
    ASSERT_TRUE(brevan_.waitForPorts()) << "ports 29999 and 30003 never listened";
    client_ = std::make_unique<Client>(29999);
    ASSERT_TRUE(client_->connected());
  }

  // Sends the command; returns its reply, the packets it made in sent (the
  // reads of the queue's room left out).
  std::string call(const std::string& command, const std::string& expected, std::vector<PeerRequest>& sent) {
    const std::string reply = callCommand(*client_, peer_, command, expected, sent);
    // The reads of the queue's free room are dropped, so the tests compare only the packets the
    // command itself produced.
    sent = withoutRoomReads(std::move(sent));
    return reply;
  }

  // Declared first, so it is constructed before brevan_ and peer_ and destroyed after them; its
  // lines are the log output the tests search.
  ChannelRecorder recorder_{15};
  Brevan brevan_;
  zelor::sim::DataServerPeer peer_;
  std::unique_ptr<Client> client_;
};

TEST_F(SettingsCommands, LogsTheArgumentsTheValueAndTheFailedCheck) {
  // The user-frame read answers index 3, so User(3) finds the frame already in use.
  peer_.setReadReply(250, concat(bytesOf(std::uint32_t{3}), floats({0, 0, 0, 0})));
  std::vector<PeerRequest> sent;
  // Replies are not checked here; only the log lines these calls leave are.
  call("SpeedJ(0)", "-40001,{},SpeedJ(0);", sent);
  call("AccJ(25)", "0,{},AccJ(25);", sent);
  call("CP(7)", "0,{},CP(7);", sent);
  call("User(3)", "0,{},User(3);", sent);
  call("SetPayLoad(1.6)", "-40001,{},SetPayLoad(1.6);", sent);
  struct Line {
    const char* text;
    bool error;
  };
  // Each text is matched as a substring. The error flag says whether the first recorded line that
  // contains it must also contain "[error]".
  const Line expected[] = {
      {" arg[0]=0", false},
      {"params:0", false},
      {"the range of the params value is wrong: -40001,{},", true},
      {"ratio: 25", false},
      {"[CP] params:7", false},
      {"the index of user is the same with algs, it is 3", true},
      {"the range of the params value is wrong:-40001,{},", true},
  };
  for (const Line& line : expected) {
    SCOPED_TRACE(line.text);
    ASSERT_TRUE(recorder_.waitForLine(line.text, kEventDeadline));
    // Only the first line that matches is judged; the loop stops at it.
    for (const std::string& got : recorder_.lines()) {
      if (got.find(line.text) == std::string::npos) continue;
      EXPECT_EQ(got.find("[error]") != std::string::npos, line.error) << got;
      break;
    }
  }
}

TEST_F(SettingsCommands, RatioCommandsRewriteOneRatioOfTheKernelsNine) {
  struct Row {
    std::string command;
    std::size_t offset;
    float ratio;
  };
  // Offsets are byte positions within the 36-byte block: SpeedJ at 0, AccJ at 4, SpeedL at 12 and
  // AccL at 20.
  const Row rows[] = {
      {"SpeedJ(50)", 0, 50}, {"AccJ(20)", 4, 20}, {"SpeedL(40)", 12, 40}, {"AccL(30)", 20, 30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = "0,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    // Exactly two packets: a read of the block with no parameters, then a queued write of all 36
    // bytes.
    ASSERT_EQ(sent.size(), 2u) << describe(sent);
    EXPECT_EQ(sent[0].id, kCommonParams);
    EXPECT_EQ(sent[0].ctrl, kRead);
    EXPECT_EQ(sent[0].length, 0);
    EXPECT_EQ(sent[1].id, kCommonParams);
    EXPECT_EQ(sent[1].ctrl, kQueued);
    ASSERT_EQ(sent[1].length, 36);
    // The expected write is kKernelRatios with only the command's float replaced; for example,
    // AccJ(20) overwrites bytes 4 to 7 with 20.0f.
    Bytes written = kKernelRatios;
    const Bytes ratio = bytesOf(row.ratio);
    std::copy(ratio.begin(), ratio.end(), written.begin() + static_cast<std::ptrdiff_t>(row.offset));
    EXPECT_EQ(sent[1].params, written) << "only the command's ratio may change";
  }
  // The documented bytes of two of them.
  std::vector<PeerRequest> sent;
  call("SpeedJ(50)", "0,{},SpeedJ(50);", sent);
  ASSERT_EQ(sent.size(), 2u);
  // 50.0f is 0x42480000, stored little-endian as 00 00 48 42.
  EXPECT_EQ(Bytes(sent[1].params.begin(), sent[1].params.begin() + 4), (Bytes{0x00, 0x00, 0x48, 0x42}));
  call("AccL(30)", "0,{},AccL(30);", sent);
  ASSERT_EQ(sent.size(), 2u);
  // 30.0f is 0x41F00000, so bytes 20 to 23 hold 00 00 F0 41.
  EXPECT_EQ(Bytes(sent[1].params.begin() + 20, sent[1].params.begin() + 24), (Bytes{0x00, 0x00, 0xF0, 0x41}));
}

TEST_F(SettingsCommands, OnePacketCommandsSendTheirValue) {
  struct Row {
    std::string command;
    std::uint16_t id;
    std::uint8_t ctrl;
    Bytes params;
  };
  // Each command sends a single packet. SpeedFactor is written at once and the others are queued.
  // The values are one byte each, except the collision level, which is a little-endian 4-byte
  // integer. SetArmOrientation(0,-1,1,7) sends only its first value.
  const Row rows[] = {
      {"SpeedFactor(50)", 52, kWriteNow, {0x32}},
      {"CP(30)", 51, kQueued, {0x1E}},
      {"CP(100)", 51, kQueued, {100}},
      {"LoadSwitch(1)", 207, kQueued, {0x01}},
      {"LoadSwitch(0)", 207, kQueued, {0x00}},
      {"SetCollisionLevel(5)", 193, kQueued, {0x05, 0x00, 0x00, 0x00}},
      {"SetCollisionLevel(0)", 193, kQueued, {0x00, 0x00, 0x00, 0x00}},
      {"SetArmOrientation(1)", 50, kQueued, {0x01}},
      {"SetArmOrientation(0,-1,1,7)", 50, kQueued, {0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = "0,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    ASSERT_EQ(sent.size(), 1u) << describe(sent);
    EXPECT_EQ(sent[0].id, row.id);
    EXPECT_EQ(sent[0].ctrl, row.ctrl);
    EXPECT_EQ(sent[0].params, row.params);
  }
}

TEST_F(SettingsCommands, BadArgumentsAreAnsweredWithTheirIdAndSendNothing) {
  // Builds SpeedJ with 257 arguments, 50 followed by 256 zeros, which must be refused as a wrong
  // count.
  std::string many = "SpeedJ(50";
  for (int i = 1; i < 257; ++i) many += ",0";
  many += ")";
  // By these rows: -20000 is a wrong argument count; -30001 and -30002 mean the first or second
  // argument does not parse; -40001 to -40003 mean the first, second or third is out of range.
  // 4294967346 does not wrap around to 50, and both terminal 485 commands answer -1.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"SpeedJ(0)", "-40001,{},SpeedJ(0);"},
      {"SpeedJ(101)", "-40001,{},SpeedJ(101);"},
      {"SpeedJ(50.5)", "-30001,{},SpeedJ(50.5);"},
      {"SpeedJ()", "-20000,{},SpeedJ();"},
      {"SpeedJ(1,2)", "-20000,{},SpeedJ(1,2);"},
      {"SpeedJ(4294967346)", "-40001,{},SpeedJ(4294967346);"},  // 2^32 + 50
      {"AccL(-)", "-30001,{},AccL(-);"},  // no digits is no 0
      {"SpeedFactor(0)", "-40001,{},SpeedFactor(0);"},
      {"CP(0)", "-40001,{},CP(0);"},
      {"CP(a)", "-30001,{},CP(a);"},
      {"LoadSwitch(2)", "-40001,{},LoadSwitch(2);"},
      {"SetCollisionLevel(6)", "-40001,{},SetCollisionLevel(6);"},
      {"SetCollisionLevel(-1)", "-40001,{},SetCollisionLevel(-1);"},
      {"User(10)", "-40001,{},User(10);"},
      {"Tool(-1)", "-40001,{},Tool(-1);"},
      {"User(1,2)", "-20000,{},User(1,2);"},
      {"SetArmOrientation(1,0)", "-40002,{},SetArmOrientation(1,0);"},
      {"SetArmOrientation(2)", "-40001,{},SetArmOrientation(2);"},
      {"SetArmOrientation(1,1,0)", "-40003,{},SetArmOrientation(1,1,0);"},
      {"SetArmOrientation(1,1,1,1,1)", "-20000,{},SetArmOrientation(1,1,1,1,1);"},
      {"SetArmOrientation(1,x)", "-30002,{},SetArmOrientation(1,x);"},
      {"SetTerminal485(1)", "-1,{},SetTerminal485(1);"},
      {"GetTerminal485()", "-1,{},GetTerminal485();"},
      {many, "-20000,{}," + many + ";"},
  };
  for (const auto& [command, expected] : rows) {
    // The trace is cut to 40 characters, so the long row does not flood the failure output.
    SCOPED_TRACE(command.substr(0, 40));
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(command, expected, sent), expected);
    EXPECT_TRUE(sent.empty()) << describe(sent);
  }
}

TEST_F(SettingsCommands, ASettingThatNeverReachedTheKernelIsAnsweredMinusOne) {
  struct Row {
    std::string command;
    std::uint16_t id;
    std::uint8_t ctrl;
    std::size_t packets;  // sent, the unanswered one last
  };
  // For SpeedJ the lost packet is the second one, the queued block write that follows the read.
  const Row rows[] = {
      {"SpeedJ(50)", kCommonParams, kQueued, 2},
      {"SpeedFactor(50)", 52, kWriteNow, 1},
      {"CP(30)", 51, kQueued, 1},
      {"LoadSwitch(1)", 207, kQueued, 1},
      {"SetCollisionLevel(5)", 193, kQueued, 1},
      {"SetArmOrientation(1)", 50, kQueued, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // The peer never answers this id with this control byte, so the command times out and must
    // answer -1.
    peer_.setUnanswered(row.id, row.ctrl);
    const std::string expected = "-1,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    ASSERT_EQ(sent.size(), row.packets) << describe(sent);
    EXPECT_EQ(sent.back().id, row.id);
  }
}

TEST_F(SettingsCommands, WithoutTheCurrentRatiosNothingIsWritten) {
  // With the block read unanswered, each ratio command answers -1 and sends only that read, never
  // a write built from unknown values.
  peer_.setUnanswered(kCommonParams, kRead);
  for (const char* command : {"SpeedJ(50)", "AccL(30)"}) {
    SCOPED_TRACE(command);
    const std::string expected = std::string("-1,{},") + command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(command, expected, sent), expected);
    ASSERT_EQ(sent.size(), 1u) << describe(sent);
    EXPECT_EQ(sent[0].ctrl, kRead);
  }
}

TEST_F(SettingsCommands, UserAndToolSelectAStoredFrameUnlessTheKernelUsesItAlready) {
  constexpr std::uint16_t kUser = 250, kTool = 251;
  // The kernel's current frames are user 3 and tool 0.
  peer_.setReadReply(kUser, concat(bytesOf(std::uint32_t{3}), floats({0, 0, 0, 0})));
  peer_.setReadReply(kTool, concat(bytesOf(std::uint32_t{0}), floats({0, 0, 0, 0})));
  std::vector<PeerRequest> sent;

  // User(3) matches the current frame, so only the read goes out and nothing is written.
  EXPECT_EQ(call("User(3)", "0,{},User(3);", sent), "0,{},User(3);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(sent[0].id, kUser);
  EXPECT_EQ(sent[0].ctrl, kRead);

  // No frame 4 is stored yet, so after the read the command answers -1 and sends no write.
  EXPECT_EQ(call("User(4)", "-1,{},User(4);", sent), "-1,{},User(4);");
  EXPECT_EQ(sent.size(), 1u) << "an undefined frame is never sent:" << describe(sent);

  // Stores frame 4 with six values. The write carries the uint32 index and then only the first
  // four values, as floats.
  writeFrames("user.json", 4, {1.5, -2, 3, 45, 0, 0});
  EXPECT_EQ(call("User(4)", "0,{},User(4);", sent), "0,{},User(4);");
  ASSERT_EQ(sent.size(), 2u) << describe(sent);
  EXPECT_EQ(sent[1].id, kUser);
  EXPECT_EQ(sent[1].ctrl, kQueued);
  EXPECT_EQ(sent[1].params, concat(bytesOf(std::uint32_t{4}), floats({1.5f, -2, 3, 45})));

  writeFrames("tool.json", 7, {0, 0, 120, -90, 0, 0});
  // Tool 7 differs from the current tool 0, so the read is followed by a queued write.
  EXPECT_EQ(call("Tool(7)", "0,{},Tool(7);", sent), "0,{},Tool(7);");
  ASSERT_EQ(sent.size(), 2u) << describe(sent);
  EXPECT_EQ(sent[1].id, kTool);
  EXPECT_EQ(sent[1].ctrl, kQueued);
  EXPECT_EQ(sent[1].params, concat(bytesOf(std::uint32_t{7}), floats({0, 0, 120, -90})));

  // Without the kernel's current frame the command goes on without comparing.
  peer_.setUnanswered(kTool, kRead);
  // Tool(0) equals the current tool, yet because the read is lost it is written anyway.
  EXPECT_EQ(call("Tool(0)", "0,{},Tool(0);", sent), "0,{},Tool(0);");
  ASSERT_EQ(sent.size(), 2u) << describe(sent);
  EXPECT_EQ(sent[1].params, concat(bytesOf(std::uint32_t{0}), floats({0, 0, 0, 0})));

  // The frame write unanswered: not done.
  peer_.setUnanswered(kUser, kQueued);
  // User(0) differs from the current 3, so a write is sent; because that write is lost, the reply
  // is -1.
  EXPECT_EQ(call("User(0)", "-1,{},User(0);", sent), "-1,{},User(0);");
}

TEST_F(SettingsCommands, SetPayLoadWritesTheRecordAndRaisesItsFlag) {
  PayloadMemory memory;
  ASSERT_TRUE(memory.attached());
  // Filling with 0xAB makes every byte the command writes or zeroes show up in the comparison.
  memory.fill(0xAB);
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("SetPayLoad(1.2,30)", "0,{},SetPayLoad(1.2,30);", sent), "0,{},SetPayLoad(1.2,30);");
  // SetPayLoad uses the shared memory only and sends no packet to the peer.
  EXPECT_TRUE(sent.empty());
  // The 28-byte record: flag 1 at byte 4, the second argument as a float at 8, 12 and 16, and the
  // payload as a float at 20, with every other byte zero. For SetPayLoad(1.2,30) this puts 30.0f
  // three times and 1.2f once.
  Bytes expected(28, 0);
  expected[4] = 1;
  for (std::size_t at : {8u, 12u, 16u}) {
    const Bytes v = bytesOf(30.0f);
    std::copy(v.begin(), v.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const Bytes payload = bytesOf(1.2f);
  std::copy(payload.begin(), payload.end(), expected.begin() + 20);
  EXPECT_EQ(memory.record(), expected);

  memory.fill(0xAB);
  EXPECT_EQ(call("SetPayLoad(0.5)", "0,{},SetPayLoad(0.5);", sent), "0,{},SetPayLoad(0.5);");
  // With one argument, bytes 8 to 19 are zero and only the flag and the payload are set.
  expected.assign(28, 0);
  expected[4] = 1;
  const Bytes half = bytesOf(0.5f);
  std::copy(half.begin(), half.end(), expected.begin() + 20);
  EXPECT_EQ(memory.record(), expected) << "no second value: the centre stays 0";
}

// A request another writer posted and the data server has not taken yet is
// never overwritten: SetPayLoad gives up after its wait and says so.
TEST_F(SettingsCommands, SetPayLoadWhileARequestWaitsFailsAndKeepsIt) {
  PayloadMemory memory;
  ASSERT_TRUE(memory.attached());
  memory.fill(0);
  {
    // Scoped so that the second holder is released right after it publishes; the request it posted
    // stays in the memory, not yet taken.
    const zelor::common::ipc::PayloadMemoryHolder other;
    ASSERT_NE(other.memory(), nullptr);
    zelor::common::ipc::PayloadRequest pending{};
    pending.servoParamIndex = 3;
    ASSERT_TRUE(zelor::common::ipc::publishPayloadRequest(other.memory(), pending));
  }
  // Snapshot of the record with the pending request in it; the refused call must leave it byte for
  // byte as it is.
  const Bytes before = memory.record();
  const std::string expected = "-1,{},SetPayLoad(0.5);";
  client_->send("SetPayLoad(0.5)");
  // The read waits kPayloadPublishWait plus kEventDeadline, because SetPayLoad waits that long
  // before giving up.
  EXPECT_EQ(client_->read(expected.size(), zelor::common::ipc::kPayloadPublishWait + kEventDeadline), expected);
  EXPECT_EQ(memory.record(), before);
  EXPECT_TRUE(recorder_.waitForLine("payload memory busy", kEventDeadline));
}

TEST_F(SettingsCommands, SetPayLoadRefusalsLeaveTheMemoryUntouched) {
  PayloadMemory memory;
  ASSERT_TRUE(memory.attached());
  memory.fill(0xAB);
  // Payloads of 2 and -0.1 are out of range (-40001). A nan first argument fails to parse
  // (-30001). A second argument that is nan, inf, 1e39 (too large for a float) or text fails as
  // -30002.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"SetPayLoad(2)", "-40001,{},SetPayLoad(2);"},
      {"SetPayLoad(-0.1)", "-40001,{},SetPayLoad(-0.1);"},
      {"SetPayLoad(nan)", "-30001,{},SetPayLoad(nan);"},
      {"SetPayLoad(1,nan)", "-30002,{},SetPayLoad(1,nan);"},
      {"SetPayLoad(1,inf)", "-30002,{},SetPayLoad(1,inf);"},
      {"SetPayLoad(1,1e39)", "-30002,{},SetPayLoad(1,1e39);"},
      {"SetPayLoad(1,x)", "-30002,{},SetPayLoad(1,x);"},
      {"SetPayLoad()", "-20000,{},SetPayLoad();"},
      {"SetPayLoad(1,2,3)", "-20000,{},SetPayLoad(1,2,3);"},
  };
  for (const auto& [command, expected] : rows) {
    SCOPED_TRACE(command);
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(command, expected, sent), expected);
    // After every row the record must still be 28 bytes of 0xAB.
    EXPECT_EQ(memory.record(), Bytes(28, 0xAB));
  }
}

TEST_F(SettingsCommands, PayloadKeyAsksTheDataServersSetLoad) {
  std::vector<PeerRequest> sent;
  // The peer's raw answer "0" appears inside the reply's braces.
  peer_.setRawAnswer("0");
  EXPECT_EQ(call("PayLoad(0.5)", "0,{0},PayLoad(0.5);", sent), "0,{0},PayLoad(0.5);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(sent[0].id, wireId(CommandId::TCPIPRawCmd));
  const std::string text(sent[0].params.begin(), sent[0].params.end());
  // The packet's params hold the NUL-terminated text SetLoad(0.5); only the part before the first
  // NUL is compared.
  EXPECT_EQ(text.substr(0, text.find('\0')), "SetLoad(0.5)");

  peer_.setRawAnswer("-2");
  // A raw answer of -2 still gives the code 0, with -2 carried inside the braces.
  EXPECT_EQ(call("PayLoad(1,2)", "0,{-2},PayLoad(1,2);", sent), "0,{-2},PayLoad(1,2);");

  peer_.setUnanswered(262, 0);
  // While the peer leaves packets of id 262 with control byte 0 unanswered, PayLoad answers -1
  // with empty braces.
  EXPECT_EQ(call("PayLoad(0.5)", "-1,{},PayLoad(0.5);", sent), "-1,{},PayLoad(0.5);");
}

TEST_F(SettingsCommands, AClientLeavingAfterASettingIsReplacedWithinASecond) {
  std::vector<PeerRequest> sent;
  ASSERT_EQ(call("SpeedJ(50)", "0,{},SpeedJ(50);", sent), "0,{},SpeedJ(50);");
  // Drops the first client's connection right after its setting was answered.
  client_.reset();
  const auto start = Clock::now();
  bool served = false;
  // Tries fresh connections 20ms apart for up to 3s; a try counts only if it connects and its
  // SpeedJ(60) is answered correctly.
  while (!served && Clock::now() - start < 3s) {
    Client next(29999);
    served = next.connected() && next.exchange("SpeedJ(60)", "0,{},SpeedJ(60);") == "0,{},SpeedJ(60);";
    if (!served) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(served) << "no new client served";
  // The replacement client must have been served within 1000ms of the first one leaving.
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
