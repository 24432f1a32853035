// The digital I/O and brake commands through port 29999 as a client meets
// them, with the data-server peer recording every packet brevan exchanges.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/command_call.h"
#include "tests/modules/support/peer_records.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::sim::PeerRequest;

// Packet ids that the tests compare with the id of each packet the peer recorded. The ctrl values
// below are compared with its ctrl byte: DO and ToolDO send kQueued, and their Execute forms send
// kWriteNow.
constexpr std::uint16_t kSetDO = 131;
constexpr std::uint16_t kGetDI = 133;
constexpr std::uint16_t kGetDIEx = 137;
constexpr std::uint16_t kSetGroupDO = 144;
constexpr std::uint16_t kRawText = 262;
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWriteNow = 0x01;
constexpr std::uint8_t kQueued = 0x03;

// The 8-byte output record: u32 address, u8 level, three zero bytes.
Bytes outputRecord(std::uint32_t address, std::uint8_t level) {
  // bytesOf puts the address least significant byte first, as the checked DO(5,1) bytes 05 00 00
  // 00 01 00 00 00 show. Reads send the same record with level 0.
  Bytes bytes = bytesOf(address);
  bytes.insert(bytes.end(), {level, 0, 0, 0});
  return bytes;
}

std::string textOf(const PeerRequest& request) {
  const std::string text(request.params.begin(), request.params.end());
  // Everything from the first NUL on is cut. With no NUL, find gives npos and substr keeps the
  // whole text.
  return text.substr(0, text.find('\0'));
}

class IoCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.setControlMode("tcp");
    peer_.start();
    // Client connects in its constructor and connected() is checked at once, so the ports must be
    // listening first. These ASSERTs end the test before any command runs.
    ASSERT_TRUE(brevan_.waitForPorts()) << "ports 29999 and 30003 never listened";
    client_ = std::make_unique<Client>(29999);
    ASSERT_TRUE(client_->connected());
  }

  // Sends the command; returns its reply, the packets it made in sent (the
  // reads of the queue's room left out).
  std::string call(const std::string& command, const std::string& expected, std::vector<PeerRequest>& sent) {
    const std::string reply = callCommand(*client_, peer_, command, expected, sent);
    // Dropping the queue-room reads leaves only the command's own packets, which is why each test
    // can demand an exact packet count.
    sent = withoutRoomReads(std::move(sent));
    return reply;
  }

  ChannelRecorder recorder_{15};
  Brevan brevan_;
  zelor::sim::DataServerPeer peer_;
  std::unique_ptr<Client> client_;
};

TEST_F(IoCommands, OutputCommandsSendOneOutputRecord) {
  struct Row {
    std::string command;
    std::uint8_t ctrl;
    std::uint32_t address;
    std::uint8_t level;
  };
  const Row rows[] = {
      {"DO(5,1)", kQueued, 5, 1},
      {"DO(1,0)", kQueued, 1, 0},
      {"DO(16,1)", kQueued, 16, 1},
      {"DO(100,1)", kQueued, 100, 1},
      {"DO(1000,0)", kQueued, 1000, 0},
      {"DOExecute(5,1)", kWriteNow, 5, 1},
      {"DOExecute(700,0)", kWriteNow, 700, 0},
      {"ToolDO(2,1)", kQueued, 18, 1},
      {"ToolDO(1,0)", kQueued, 17, 0},
      {"ToolDOExecute(4,0)", kWriteNow, 20, 0},
      {"ToolDOExecute(3,1)", kWriteNow, 19, 1},
  };
  // Each row must be echoed with code 0 and produce exactly one kSetDO packet. The rows reach both
  // ends of the accepted DO addresses (1, 16, 100, 1000), and tool outputs go out as address 16
  // plus the tool number, so ToolDO(2,1) goes out as 18.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string expected = "0,{}," + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    ASSERT_EQ(sent.size(), 1u) << describe(sent);
    EXPECT_EQ(sent[0].id, kSetDO);
    EXPECT_EQ(sent[0].ctrl, row.ctrl);
    EXPECT_EQ(sent[0].params, outputRecord(row.address, row.level));
  }
  // The documented bytes of the first.
  std::vector<PeerRequest> sent;
  call("DO(5,1)", "0,{},DO(5,1);", sent);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params, (Bytes{0x05, 0, 0, 0, 0x01, 0, 0, 0}));
  call("ToolDO(2,1)", "0,{},ToolDO(2,1);", sent);
  ASSERT_EQ(sent.size(), 1u);
  // 0x12 is 18, that is 16 + 2 for tool output 2.
  EXPECT_EQ(sent[0].params, (Bytes{0x12, 0, 0, 0, 0x01, 0, 0, 0}));
}

TEST_F(IoCommands, DOGroupSendsAllPairsInOnePacket) {
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("DOGroup(1,1,2,0)", "0,{},DOGroup(1,1,2,0);", sent), "0,{},DOGroup(1,1,2,0);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(sent[0].id, kSetGroupDO);
  EXPECT_EQ(sent[0].ctrl, kWriteNow);
  // The group body is 516 bytes: pair k as an 8-byte output record at offset 8*k, byte 512 the
  // pair count, all else zero. DOGroup(1,1,2,0) puts 1 at offsets 0 and 4 and 2 at offset 8; its
  // level 0 stays zero, and 512 holds 2.
  Bytes expected(516, 0);
  expected[0] = 1;
  expected[4] = 1;
  expected[8] = 2;
  expected[512] = 2;
  EXPECT_EQ(sent[0].params, expected);

  // The largest group: 32 pairs, high addresses in their little-endian bytes.
  std::string command = "DOGroup(";
  // Addresses run from 969 to 1000, the top accepted DO address, with levels alternating 0 and 1.
  // 969 is 0x03C9, so its record starts C9 03 and uses the second address byte.
  for (int k = 0; k < 32; ++k) command += (k ? "," : "") + std::to_string(969 + k) + "," + std::to_string(k % 2);
  command += ")";
  EXPECT_EQ(call(command, "0,{}," + command + ";", sent), "0,{}," + command + ";");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  ASSERT_EQ(sent[0].params.size(), 516u);
  expected.assign(516, 0);
  for (std::uint32_t k = 0; k < 32; ++k) {
    const Bytes entry = outputRecord(969 + k, static_cast<std::uint8_t>(k % 2));
    std::copy(entry.begin(), entry.end(), expected.begin() + 8 * k);
  }
  // 32 is the largest count that is sent; 33 pairs are refused in the next test.
  expected[512] = 32;
  EXPECT_EQ(sent[0].params, expected);
}

TEST_F(IoCommands, BadArgumentsAreAnsweredWithTheirIdAndSendNothing) {
  std::string tooMany = "DOGroup(";
  // 33 pairs, one past the 32 that a group packet holds, must be refused as a wrong count.
  for (int k = 0; k < 33; ++k) tooMany += std::string(k ? "," : "") + "1,1";
  tooMany += ")";
  std::string odd = "DOGroup(";  // 65
  // 32 pairs plus a lone address leave an odd number of arguments.
  for (int k = 0; k < 32; ++k) odd += "1,1,";
  odd += "1)";
  std::string wrapping = "DOGroup(";  // 258 = 2 modulo 256
  // 129 pairs give 258 arguments. A count that wrapped at 256 would look like one valid pair, so
  // this checks that it is still refused with -20000.
  for (int k = 0; k < 129; ++k) wrapping += std::string(k ? "," : "") + "1,1";
  wrapping += ")";
  // Codes follow the argument position: -4000n for a value out of range and -3000n for one that is
  // not a number, with n counting arguments from 1. So DOGroup(1,1,50,0) fails at its third
  // argument with -40003, and DOGroup(1,1,2,0,y,1) fails at its fifth with -30005.
  // DO(4294967301,1) is 2^32 + 5, which a 32-bit wrap would turn into the valid address 5.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"DO(17,1)", "-40001"},        {"DO(99,1)", "-40001"},        {"DO(0,1)", "-40001"},
      {"DO(1001,0)", "-40001"},      {"DO(-5,1)", "-40001"},        {"DO(4294967301,1)", "-40001"},
      {"DO(5,2)", "-40002"},         {"DO(5,-1)", "-40002"},        {"DO(5)", "-20000"},
      {"DO(5,1,1)", "-20000"},       {"DO(a,1)", "-30001"},         {"DO(5,b)", "-30002"},
      {"DO(5.0,1)", "-30001"},       {"DOExecute(17,1)", "-40001"}, {"DOExecute(5,2)", "-40002"},
      {"ToolDO(5,1)", "-40001"},     {"ToolDO(0,1)", "-40001"},     {"ToolDO(17,1)", "-40001"},
      {"ToolDO(1,2)", "-40002"},     {"ToolDOExecute(5,0)", "-40001"}, {"ToolDOExecute(1)", "-20000"},
      {"DOGroup(1,1,50,0)", "-40003"}, {"DOGroup(1,2)", "-40002"},   {"DOGroup(1,1,2,0,3,5)", "-40006"},
      {"DOGroup(1)", "-20000"},      {"DOGroup()", "-20000"},       {"DOGroup(1,1,2)", "-20000"},
      {tooMany, "-20000"},           {"DOGroup(1,x)", "-30002"},    {"DOGroup(1,1,2,0,y,1)", "-30005"},
      {"DI(17)", "-40001"},          {"DI(0)", "-40001"},           {"DI(-1)", "-40001"},
      {"DI()", "-20000"},            {"DI(1,2)", "-20000"},         {"DI(x)", "-30001"},
      {"ToolDI(5)", "-40001"},       {"ToolDI(0)", "-40001"},       {"ToolDI(256)", "-40001"},
      {"ToolDI(1,1)", "-20000"},     {"ToolDI(y)", "-30001"},       {"BrakeControl(7,1)", "-40001"},
      // A number is taken whole: 257 is no tool input 1, "" and "-" no 0.
      {"ToolDI(257)", "-40001"},     {"ToolDI(-255)", "-40001"},    {"DO(,1)", "-30001"},
      {"DO(5,-)", "-30002"},         {"DO(0x5,1)", "-30001"},       {"DI(1e1)", "-30001"},
      {"BrakeControl(0,1)", "-40001"}, {"BrakeControl(1,2)", "-40002"}, {"BrakeControl(1,-1)", "-40002"},
      {"BrakeControl(1)", "-20000"}, {"BrakeControl(a,1)", "-30001"}, {"BrakeControl(1,b)", "-30002"},
      {odd, "-20000"},               {wrapping, "-20000"},
  };
  // Each refusal must still echo the command with its code and leave no packet at all.
  for (const auto& [command, id] : rows) {
    // Only 40 characters are traced, since the long DOGroup commands run to hundreds.
    SCOPED_TRACE(command.substr(0, 40));
    const std::string expected = id + ",{}," + command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(command, expected, sent), expected);
    EXPECT_TRUE(sent.empty()) << describe(sent);
  }
}

TEST_F(IoCommands, DIAnswersTheLevelTheKernelReports) {
  // The canned read answer is an output record whose level byte is 1. DI(3) must report that level
  // in the braces, and its request is the address record with level 0.
  peer_.setReadReply(kGetDI, outputRecord(3, 1));
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("DI(3)", "0,{1},DI(3);", sent), "0,{1},DI(3);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(sent[0].id, kGetDI);
  EXPECT_EQ(sent[0].ctrl, kRead);
  EXPECT_EQ(sent[0].params, (Bytes{0x03, 0, 0, 0, 0, 0, 0, 0}));

  // DI(16) is accepted while DI(17) is refused. Its level 0 must also reach the log line that the
  // recorder waits for.
  peer_.setReadReply(kGetDI, outputRecord(16, 0));
  EXPECT_EQ(call("DI(16)", "0,{0},DI(16);", sent), "0,{0},DI(16);");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params, (Bytes{0x10, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(recorder_.waitForLine("index 16 ,level:0", kEventDeadline));
}

TEST_F(IoCommands, ToolDIReadsTheOneToolInputItNames) {
  // The tool-input answer is 18 bytes: byte 0 the index (17 is 16 + 1 for tool input 1), byte 1
  // the count, and byte 2 the levels.
  Bytes reply(18, 0);
  reply[0] = 17;
  reply[1] = 1;
  reply[2] = 0x01;
  peer_.setReadReply(kGetDIEx, reply);
  std::vector<PeerRequest> sent;
  EXPECT_EQ(call("ToolDI(1)", "0,{1},ToolDI(1);", sent), "0,{1},ToolDI(1);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(sent[0].id, kGetDIEx);
  EXPECT_EQ(sent[0].ctrl, kRead);
  // The request mirrors that layout, with byte 0 = 0x11 = 17 and byte 1 = 1.
  Bytes request(18, 0);
  request[0] = 0x11;
  request[1] = 0x01;
  EXPECT_EQ(sent[0].params, request) << "index and count 1: one input, not the packed image";

  // Only bit 0 of byte 2 is the level.
  reply[2] = 0xFE;
  // 0xFE sets every bit except bit 0, so ToolDI(4) must answer 0. Its request index is 16 + 4 =
  // 20.
  peer_.setReadReply(kGetDIEx, reply);
  EXPECT_EQ(call("ToolDI(4)", "0,{0},ToolDI(4);", sent), "0,{0},ToolDI(4);");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params[0], 20);
}

TEST_F(IoCommands, BrakeControlRelaysTheRecordsJointNumber) {
  std::vector<PeerRequest> sent;
  // The raw answer text becomes the reply code: "0" gives 0 here, and "-1" gives -1 below.
  peer_.setRawAnswer("0");
  EXPECT_EQ(call("BrakeControl(1,1)", "0,{},BrakeControl(1,1);", sent), "0,{},BrakeControl(1,1);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(sent[0].id, kRawText);
  // The joint number is passed on one lower: joint 1 goes out as 0 and joint 6 as 5.
  EXPECT_EQ(textOf(sent[0]), "BrakeControl(0,1)");

  peer_.setRawAnswer("-1");
  EXPECT_EQ(call("BrakeControl(6,0)", "-1,{},BrakeControl(6,0);", sent), "-1,{},BrakeControl(6,0);");
  ASSERT_EQ(sent.size(), 1u) << describe(sent);
  EXPECT_EQ(textOf(sent[0]), "BrakeControl(5,0)");
}

TEST_F(IoCommands, ALostPacketIsAnsweredAsAFailure) {
  struct Row {
    std::string command;
    std::uint16_t id;
    std::uint8_t ctrl;
    std::string reply;
  };
  // BrakeControl alone reports a lost packet as CommunicationError, and it is made unanswered with
  // ctrl 0. All the others answer -1.
  const Row rows[] = {
      {"DI(3)", kGetDI, kRead, "-1,{},"},
      {"ToolDI(1)", kGetDIEx, kRead, "-1,{},"},
      {"DO(5,1)", kSetDO, kQueued, "-1,{},"},
      {"DOExecute(5,1)", kSetDO, kWriteNow, "-1,{},"},
      {"ToolDO(1,1)", kSetDO, kQueued, "-1,{},"},
      {"ToolDOExecute(1,1)", kSetDO, kWriteNow, "-1,{},"},
      {"DOGroup(1,1)", kSetGroupDO, kWriteNow, "-1,{},"},
      {"BrakeControl(1,1)", kRawText, 0, "CommunicationError,{},"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // The peer leaves packets with this id and ctrl unanswered, yet still records them, so exactly
    // one packet is seen.
    peer_.setUnanswered(row.id, row.ctrl);
    const std::string expected = row.reply + row.command + ";";
    std::vector<PeerRequest> sent;
    EXPECT_EQ(call(row.command, expected, sent), expected);
    ASSERT_EQ(sent.size(), 1u) << describe(sent);
    EXPECT_EQ(sent[0].id, row.id);
  }
  // These log lines must appear after the lost-packet commands above.
  for (const char* line : {"alloc_SetIODO(&param, true) error ,pack is nullptr",
                           "alloc_SetIODO(&param, false) error ,pack is nullptr",
                           "alloc_SetMulIODO(&GDO, false) error ,pack is nullptr"}) {
    EXPECT_TRUE(recorder_.waitForLine(line, kEventDeadline)) << line;
  }
}

TEST_F(IoCommands, LogsTheArgumentsAndTheFailedCheck) {
  std::vector<PeerRequest> sent;
  // The three calls fail the range, count and type checks in turn. Only the log lines they leave
  // are checked.
  call("DO(17,1)", "-40001,{},DO(17,1);", sent);
  call("DOGroup(1)", "-20000,{},DOGroup(1);", sent);
  call("DI(q)", "-30001,{},DI(q);", sent);
  // The first line lists the arguments of DO(17,1). The others name the failed check, followed by
  // the reply prefix that was sent.
  for (const char* line : {" arg[0]=17 arg[1]=1", "the range of the params value is wrong: -40001,{},",
                           "the number of params is wrong: -20000,{},", "the type of params is wrong: -30001,{},"}) {
    EXPECT_TRUE(recorder_.waitForLine(line, kEventDeadline)) << line;
  }
  // The count line names the handler that counted, not the shared check.
  const std::vector<std::string> lines = recorder_.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("the number of params is wrong") != std::string::npos &&
           line.find("DOGroup") != std::string::npos && line.find("counted") == std::string::npos;
  })) << "no count line under DOGroup";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
