// The helpers the move commands use, in-process against the data-server
// peer: keyed options, the CP reader and its restore, the temporary change of
// the common parameters, and the frame loader. They log on channel 15, so
// they run in the sandbox.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/protocol/command_ids.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/rpc_api/steps/cp_setting.h"
#include "modules/rpc_api/steps/ptp_common_set_back.h"
#include "modules/rpc_api/rpc_execute_api.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/peer_records.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::modules::rpcExecuteApis::Args;
using zelor::modules::rpcExecuteApis::CommandResult;
using zelor::modules::rpcExecuteApis::Loss;
using zelor::modules::rpcExecuteApis::CPSetting;
using zelor::modules::rpcExecuteApis::OptionMap;
using zelor::modules::rpcExecuteApis::PTPCommonSetBack;
using zelor::modules::rpcExecuteApis::rpcExecuteApi;
using zelor::sim::DataServerPeer;
using zelor::sim::PeerRequest;

// Every case starts its reply from kPreset, so a case that expects kPreset back shows that the
// call wrote nothing into the reply.
constexpr const char* kPreset = "0,{},";
// Record ids the peer is primed with and that sent packets are checked against; the first two get
// read replies in SetUp, the frame ids are matched in the loader tests.
constexpr std::uint16_t kCommonParams = 83;
constexpr std::uint16_t kTransition = 51;
constexpr std::uint16_t kUserFrame = 250;
constexpr std::uint16_t kToolFrame = 251;

// Each test gets a fresh peer, and seen_ starts at zero, so sent() in a test only ever returns
// that test's packets.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    allowRoomyQueues();
    peer_ = std::make_unique<DataServerPeer>();
    peer_->setControlMode("tcp");
    // The common-parameter read answers with kKernelRatios, which later tests compare writes
    // against; the transition read answers 20, which is why getCurCpValue reports 20 and the CP
    // restore sends Bytes{20}.
    peer_->setReadReply(kCommonParams, kKernelRatios);
    peer_->setReadReply(kTransition, {20});
    m_exchange.open(zelor::paths::kLogKeyPath);
    // The peer starts only after its replies are set, so a helper's first read already finds them.
    peer_->start();
  }

  // The packets sent since the last call, the reads of the queue's room left out.
  std::vector<PeerRequest> sent() {
    // Snapshot of every request so far; the slice from seen_ to the end is what arrived since the
    // previous call.
    const std::vector<PeerRequest> all = peer_->requests();
    std::vector<PeerRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    // seen_ advances by the raw count, room reads included, before they are filtered out. Example:
    // 5 requests with seen_ at 3 returns the last 2 and sets seen_ to 5.
    seen_ = all.size();
    return withoutRoomReads(std::move(fresh));
  }

  std::unique_ptr<DataServerPeer> peer_;
  std::size_t seen_ = 0;
};

// Options are taken from index start onward, walking back from the last argument, so of two SpeedJ
// values the later one (20) wins. Format errors (-3000x) still leave the key with 0 in the map,
// while range errors (-4000x) stop the walk before anything is added.
TEST_F(Helpers, Vector2MapReadsKeyedOptionsFromTheEnd) {
  struct Row {
    Args args;
    std::uint8_t start;
    OptionMap map;
    std::string reply;
  };
  // With start 4, {"1","2"} and the bare four numbers hold no options and leave the reply alone;
  // empty args with start 0 is the only row answered -20000.
  const std::vector<Row> rows = {
      {{"1", "2", "3", "4", "SpeedJ=50", "SpeedJ=20"}, 4, {{"SpeedJ", 20}}, kPreset},
      {{"1", "2", "3", "4", "SpeedJ=50", "AccJ=0", "CP=7"}, 4, {{"SpeedJ", 50}, {"AccJ", 0}, {"CP", 7}}, kPreset},
      {{"1", "2", "3", "4", "SpeedJ=abc"}, 4, {{"SpeedJ", 0}}, "-30004,{},"},
      // A value is an integer whole, or no integer: never its leading digits.
      {{"1", "2", "3", "4", "SpeedJ=1e2"}, 4, {{"SpeedJ", 0}}, "-30004,{},"},
      {{"1", "2", "3", "4", "CP=1e308"}, 4, {{"CP", 0}}, "-30004,{},"},
      {{"1", "2", "3", "4", "SpeedJ=50x"}, 4, {{"SpeedJ", 0}}, "-30004,{},"},
      {{"1", "2", "3", "4", "SpeedJ=0x10"}, 4, {{"SpeedJ", 0}}, "-30004,{},"},
      {{"1", "2", "3", "4", "SpeedJ=+5"}, 4, {{"SpeedJ", 0}}, "-30004,{},"},
      {{"1", "2", "3", "4", "AccJ=2", "SpeedJ="}, 4, {{"SpeedJ", 0}, {"AccJ", 2}}, "-30005,{},"},
      // Zero however written.
      {{"1", "2", "3", "4", "SpeedJ=-0", "AccJ=00"}, 4, {{"SpeedJ", 0}, {"AccJ", 0}}, kPreset},
      {{"1", "2", "3", "4", "SpeedJ=255"}, 4, {{"SpeedJ", 255}}, kPreset},
      // Values past the option byte are refused, not wrapped (300 would be 44).
      {{"1", "2", "3", "4", "SpeedJ=300"}, 4, {}, "-40004,{},"},
      {{"1", "2", "3", "4", "Tool=265"}, 4, {}, "-40004,{},"},
      {{"1", "2", "3", "4", "Tool=-247"}, 4, {}, "-40004,{},"},
      {{"1", "2", "3", "4", "CP=5", "SpeedJ=99999999999"}, 4, {}, "-40005,{},"},
      // Walking from the end, a bad one stops the walk.
      {{"1", "2", "3", "4", "SpeedJ=50", "AccJ", "CP=5"}, 4, {{"CP", 5}}, "-40005,{},"},
      {{"1", "2"}, 4, {}, kPreset},
      {{"1", "2", "3", "4"}, 4, {}, kPreset},
      {{}, 0, {}, "-20000,{},"},
  };
  // A fresh map and reply per row, so each row sees only what this one call wrote; answer's
  // boolean is dropped because the reply text carries the code.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    OptionMap map;
    std::string reply = kPreset;
    (void)rpcExecuteApi::Vector2Map(row.args, map, row.start).answer(reply);
    EXPECT_EQ(map, row.map);
    EXPECT_EQ(reply, row.reply);
  }
}

// The value is the text after the key and one more character, up to the next comma; on any miss
// the output stays empty, as every false row shows.
TEST_F(Helpers, GetStringValueTakesTheTextAfterTheKeyUpToAComma) {
  struct Row {
    std::string input, key;
    bool found;
    std::string value;
  };
  // In "a,user=12,tool" the key is found past the start and the value runs to the comma, giving
  // "12"; "user=3" fails because no comma ends the value.
  const std::vector<Row> rows = {
      {"user=3,tool=4", "user", true, "3"},
      {"a,user=12,tool", "user", true, "12"},
      {"user=3", "user", false, ""},       // no comma after the value
      {"user=,x", "user", false, ""},      // comma right after the key's next character
      {"tool=1,", "user", false, ""},      // key absent
      {"user", "user", false, ""},         // key not shorter than the input
      {"xuser", "user", false, ""},        // nothing after the key
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input + " / " + row.key);
    std::string value;
    EXPECT_EQ(rpcExecuteApi::GetStringValue(row.input, row.key, value), row.found);
    EXPECT_EQ(value, row.value);
  }
}

// A CP argument counts only as the last argument; earlier ones still have their value written but
// are reported not valid.
TEST_F(Helpers, CpReaderCountsOnlyACpThatNoOtherArgumentFollows) {
  struct Row {
    Args args;
    bool valid;
    int value;  // -1: left as it was
    std::string reply;
  };
  // The second row shows that split: CP=50 followed by SpeedJ writes 50 into value, returns false
  // and leaves the reply untouched. 150 is refused -40001, -3 is refused -40002, and anything that
  // is not a plain integer is refused -30001.
  const std::vector<Row> rows = {
      {{"200", "0", "0", "0", "SpeedJ=50", "CP=50"}, true, 50, kPreset},
      {{"200", "0", "0", "0", "CP=50", "SpeedJ=20"}, false, 50, kPreset},
      {{"CP=0"}, true, 0, kPreset},
      {{"CP=100"}, true, 100, kPreset},
      {{"1", "CP=150"}, false, -1, "-40001,{},"},
      {{"1", "2", "CP=-3"}, false, -1, "-40002,{},"},
      {{"CP=5.5"}, false, -1, "-30001,{},"},
      // The argument is "CP=" and one integer, nothing else.
      {{"1", "CP="}, false, -1, "-30001,{},"},
      {{"200", "0", "0", "0", "CP=1e308"}, false, -1, "-30001,{},"},
      {{"CP=30abc"}, false, -1, "-30001,{},"},
      {{"CP=0x1F"}, false, -1, "-30001,{},"},
      {{"xCP=5"}, false, -1, "-30001,{},"},
      {{"CP=-0"}, true, 0, kPreset},
      {{"CP=007"}, true, 7, kPreset},
      {{"1", "2"}, false, -1, kPreset},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    CPSetting cp;
    int value = -1;
    std::string reply = kPreset;
    // Return value and m_isValid must agree in every row.
    EXPECT_EQ(cp.getInuputCpValue(&value, row.args, reply), row.valid);
    EXPECT_EQ(cp.m_isValid, row.valid);
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(reply, row.reply);
  }
  // Parsing CP arguments sends nothing to the peer.
  EXPECT_TRUE(sent().empty());
}

// The block scope matters: the restore packet appears in sent() only after cp has gone out of
// scope.
TEST_F(Helpers, CpSettingAsAMoveUsesItQueuesTheNewRatioAndRestoresTheOld) {
  {
    CPSetting cp;
    int value = 0;
    std::string reply = kPreset;
    // Worked through: the input gives 50, the current ratio reads back as 20, setCpValue(50)
    // writes 0x32 (that is, 50), and leaving the block writes 20 back.
    ASSERT_TRUE(cp.getInuputCpValue(&value, {"200", "0", "0", "0", "SpeedJ=50", "CP=50"}, reply));
    ASSERT_TRUE(cp.getCurCpValue(&cp.m_cpValue));
    EXPECT_EQ(cp.m_cpValue, 20);
    EXPECT_TRUE(cp.setCpValue(value).answer(reply));
    EXPECT_EQ(reply, kPreset);
    const std::vector<PeerRequest> before = sent();
    // The two packets are the read made by getCurCpValue (ctrl 0x00) and the write made by
    // setCpValue (ctrl 0x03).
    ASSERT_EQ(before.size(), 2u) << describe(before);
    EXPECT_EQ(before[0].id, kTransition);
    EXPECT_EQ(before[0].ctrl, 0x00);
    EXPECT_EQ(before[1].id, kTransition);
    EXPECT_EQ(before[1].ctrl, 0x03);
    EXPECT_EQ(before[1].params, Bytes{0x32});
  }
  const std::vector<PeerRequest> restore = sent();
  ASSERT_EQ(restore.size(), 1u) << describe(restore);
  EXPECT_EQ(restore[0].id, kTransition);
  EXPECT_EQ(restore[0].ctrl, 0x03);
  EXPECT_EQ(restore[0].params, Bytes{20});

  {
    CPSetting cp;
    std::string reply = kPreset;
    // An out-of-range value is refused with -30000 before any packet, and with no current ratio
    // read this cp has nothing to put back.
    EXPECT_FALSE(cp.setCpValue(101).answer(reply));
    EXPECT_EQ(reply, "-30000,{},");
    EXPECT_EQ(cp.setCpValue(-1), CommandResult::error(-30000)) << "compared unsigned";
  }
  EXPECT_TRUE(sent().empty()) << "nothing to restore, nothing sent";

  // The transition read now goes unanswered, so getCurCpValue fails and m_cpValue keeps
  // kNothingToRestore.
  peer_->setUnanswered(kTransition, 0x00);
  {
    CPSetting cp;
    EXPECT_FALSE(cp.getCurCpValue(&cp.m_cpValue));
    EXPECT_EQ(cp.m_cpValue, CPSetting::kNothingToRestore);
  }
  // The one packet is that unanswered read; ending cp adds no write.
  EXPECT_EQ(sent().size(), 1u) << "a ratio never read is never restored";
}

// set reads the common parameters twice, then writes the whole record once with only the requested
// ratio changed; back() writes the record as first read.
TEST_F(Helpers, PtpCommonSetBackChangesTheRatiosAndPutsThemBack) {
  PTPCommonSetBack change;
  std::string reply = kPreset;
  EXPECT_TRUE(change.set({{"SpeedJ", 50}}, {"SpeedJ", "AccJ", "CP"}).answer(reply));
  EXPECT_EQ(reply, kPreset);
  std::vector<PeerRequest> packets = sent();
  ASSERT_EQ(packets.size(), 3u) << describe(packets);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(packets[i].id, kCommonParams);
    EXPECT_EQ(packets[i].ctrl, 0x00);
  }
  EXPECT_EQ(packets[2].id, kCommonParams);
  EXPECT_EQ(packets[2].ctrl, 0x03);
  Bytes changed = kKernelRatios;
  // The first four bytes of the record are what SpeedJ=50 changes; the rest must match
  // kKernelRatios.
  changed[0] = 0x00, changed[1] = 0x00, changed[2] = 0x48, changed[3] = 0x42;
  EXPECT_EQ(packets[2].params, changed);

  EXPECT_TRUE(change.back());
  packets = sent();
  ASSERT_EQ(packets.size(), 1u) << describe(packets);
  EXPECT_EQ(packets[0].ctrl, 0x03);
  EXPECT_EQ(packets[0].params, kKernelRatios) << "back() sends the saved record";
}

// SpeedL is not in the allowed list, so the whole set is refused with -1 before any read, and
// back() has nothing to send.
TEST_F(Helpers, PtpCommonSetBackRefusesAKeyNotAllowedAndSendsNothing) {
  PTPCommonSetBack change;
  std::string reply = kPreset;
  EXPECT_FALSE(change.set({{"SpeedJ", 50}, {"SpeedL", 20}}, {"SpeedJ", "AccJ", "CP"}).answer(reply));
  EXPECT_EQ(reply, "-1,{},");
  EXPECT_TRUE(change.back());
  EXPECT_TRUE(sent().empty()) << describe(sent());

  // The common-parameter write goes unanswered, so set fails with Loss::kNoAnswer.
  peer_->setUnanswered(kCommonParams, 0x03);
  const CommandResult unanswered = change.set({{"AccL", 30}}, {"AccL"});
  EXPECT_EQ(unanswered.loss(), Loss::kNoAnswer) << "the reason travels in the result";
  EXPECT_FALSE(unanswered.answer(reply));
  EXPECT_EQ(reply, "-1,{},");
  EXPECT_TRUE(change.back()) << "nothing to put back after a failed change";
  // The three packets are the two reads and the unanswered write; back() added none.
  EXPECT_EQ(sent().size(), 3u);
}

// reloadFrames is needed after writing user.json so that the loader sees frame 2.
TEST_F(Helpers, PtpCommonSetBackSelectsFramesAtOnce) {
  writeFrames("user.json", 2, {10, 20, 30, 40, 0, 0});
  rpcExecuteApi::reloadFrames();
  PTPCommonSetBack change;
  std::string reply = kPreset;
  EXPECT_TRUE(change.set({{"User", 2}, {"CP", 5}}, {"User", "CP"}).answer(reply));
  EXPECT_EQ(reply, kPreset);
  std::vector<PeerRequest> packets = sent();
  // Two reads, the user frame load (ctrl 0x01), then the ratio write with the record unchanged.
  ASSERT_EQ(packets.size(), 4u) << describe(packets);
  EXPECT_EQ(packets[2].id, kUserFrame);
  EXPECT_EQ(packets[2].ctrl, 0x01);
  EXPECT_EQ(packets[3].params, kKernelRatios) << "CP and User leave the ratios alone";

  EXPECT_FALSE(change.set({{"Tool", 3}}, {"Tool"}).answer(reply));
  EXPECT_EQ(reply, "-1,{},") << "the loader's reply for a tool frame that is not set";
}

// Only user.json is written, so user 2 is stored and tool 4 is not; tool 0 still loads, as four
// zeros.
TEST_F(Helpers, LoadSetUserToolSendsOnlyStoredFrames) {
  writeFrames("user.json", 2, {1.5, -2, 3, 45, 0, 0});
  rpcExecuteApi::reloadFrames();
  struct Row {
    int user, tool;
    std::uint8_t position;
    int result;
    std::string reply;
  };
  // Each row is refused with its own code before any packet goes out; bad tool numbers all answer
  // -1.
  const Row refused[] = {
      {10, -1, 6, -1, "-30006,{},"}, {-5, -1, 6, -1, "-30006,{},"}, {3, -1, 0, -1, "-30000,{},"},
      {-2, -1, 1, -1, "-30001,{},"}, {-1, 10, 6, -1, "-1,{},"},     {-1, -5, 6, -1, "-1,{},"},
      {-1, 4, 6, -1, "-1,{},"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(std::to_string(row.user) + "/" + std::to_string(row.tool));
    std::string reply = kPreset;
    EXPECT_EQ(rpcExecuteApi::LoadSetUserTool(row.user, row.tool, row.position).answer(reply), row.result == 0);
    EXPECT_EQ(reply, row.reply);
    EXPECT_TRUE(sent().empty()) << describe(sent());
  }

  std::string reply = kPreset;
  EXPECT_TRUE(rpcExecuteApi::LoadSetUserTool(2, 0, 6).answer(reply));
  EXPECT_EQ(reply, kPreset);
  const std::vector<PeerRequest> packets = sent();
  ASSERT_EQ(packets.size(), 2u) << describe(packets);
  EXPECT_EQ(packets[0].id, kUserFrame);
  EXPECT_EQ(packets[0].ctrl, 0x01);
  // A frame packet is its index as a 32-bit value followed by its four stored floats.
  EXPECT_EQ(packets[0].params, concat(bytesOf(std::uint32_t{2}), floats({1.5f, -2, 3, 45})));
  EXPECT_EQ(packets[1].id, kToolFrame);
  EXPECT_EQ(packets[1].ctrl, 0x01);
  EXPECT_EQ(packets[1].params, concat(bytesOf(std::uint32_t{0}), floats({0, 0, 0, 0})));

  // With the user frame load unanswered, the call fails with -1; tool -1 adds no tool packet.
  peer_->setUnanswered(kUserFrame, 0x01);
  EXPECT_FALSE(rpcExecuteApi::LoadSetUserTool(2, -1, 6).answer(reply));
  EXPECT_EQ(reply, "-1,{},");
}

TEST_F(Helpers, FramesAreReadAndRestoredWithTheirIndex) {
  // The read reply is index 6 and four floats, so frame.r takes the fourth float, 4.
  peer_->setReadReply(kUserFrame, concat(bytesOf(std::uint32_t{6}), floats({1, 2, 3, 4})));
  tagCoordParamsFull frame{};
  ASSERT_TRUE(rpcExecuteApi::GetOverAllUser(frame));
  EXPECT_EQ(frame.index, 6u);
  EXPECT_EQ(frame.r, 4.0f);
  EXPECT_TRUE(rpcExecuteApi::RecoverAllUser(frame));
  // RecoverAllUser writes the same bytes back and sets local word 4 to the frame index.
  EXPECT_EQ(robotMap::instance().localWord(4), 6);
  const std::vector<PeerRequest> packets = sent();
  ASSERT_EQ(packets.size(), 2u) << describe(packets);
  EXPECT_EQ(packets[1].ctrl, 0x03);
  EXPECT_EQ(packets[1].params, concat(bytesOf(std::uint32_t{6}), floats({1, 2, 3, 4})));

  // Both the read and the write of the tool frame go unanswered.
  peer_->setUnanswered(kToolFrame, 0x00);
  peer_->setUnanswered(kToolFrame, 0x03);
  EXPECT_FALSE(rpcExecuteApi::GetOverAllTool(frame));
  frame.index = 8;
  EXPECT_EQ(rpcExecuteApi::RecoverAllTool(frame), CommandResult::lost(Loss::kNoAnswer));
  EXPECT_EQ(robotMap::instance().localWord(5), 8) << "the index is set even when no packet came back";
}

// Not in the command table; built for the callers that set the load packet.
TEST_F(Helpers, PayLoadSendsBothValuesAsDoublesQueued) {
  struct Row {
    Args args;
    std::string reply;
  };
  // Exactly two arguments are required. A first value that is not a number is refused -30001, one
  // out of range -40001, and a second that is NaN, infinite or too large -30002; none of these
  // sends a packet.
  const std::vector<Row> refused = {
      {{"0.5"}, "-20000,{},"},       {{"1", "2", "3"}, "-20000,{},"}, {{"x", "1"}, "-30001,{},"},
      {{"1001", "1"}, "-40001,{},"}, {{"-1", "1"}, "-40001,{},"},    {{"1", "nan"}, "-30002,{},"},
      {{"1", "-inf"}, "-30002,{},"}, {{"1", "1e300"}, "-30002,{},"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    std::string reply = kPreset;
    rpcExecuteApi::PayLoad(row.args, reply);
    EXPECT_EQ(reply, row.reply);
    EXPECT_TRUE(sent().empty());
  }
  std::string reply = kPreset;
  rpcExecuteApi::PayLoad({"2.5", "0.1"}, reply);
  EXPECT_EQ(reply, kPreset);
  const std::vector<PeerRequest> packets = sent();
  ASSERT_EQ(packets.size(), 1u) << describe(packets);
  EXPECT_EQ(packets[0].id, wireId(CommandId::LoadSet));
  EXPECT_EQ(packets[0].ctrl, 0x03);
  // Both values go in one packet as two doubles, in argument order.
  EXPECT_EQ(packets[0].params, concat(bytesOf(2.5), bytesOf(0.1)));

  // This write goes unanswered, and the reply becomes -1.
  peer_->setUnanswered(208, 0x03);
  rpcExecuteApi::PayLoad({"2.5", "0.1"}, reply);
  EXPECT_EQ(reply, "-1,{},");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
