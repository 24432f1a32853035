// Input and output commands through packets: outputs set at once or queued
// for the execution, inputs read from the image, the extended and analog
// commands, groups of outputs, and points outside the images.
#include "algs/src/control/command/io_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "algs/src/common/kernel/packed_cmd.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/io_conveyor_state.h"
#include "tests/algs/support/kernel_commands.h"

namespace ZELOR_TEST_UNIT {

using namespace zelor::test;

// Bit 0 marks a write and bit 1 a queued request; isQueued tests bit 1 alone.
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kReadQueued = 0x02;
constexpr std::uint8_t kWriteQueued = 0x03;

// Raw bytes of a record, so replies and queue entries are compared byte for byte with what was
// sent.
template <typename Record>
std::vector<std::uint8_t> bytesOf(const Record& record) {
  std::vector<std::uint8_t> out(sizeof record);
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}

std::vector<std::uint8_t> replyBytes(const Packet& reply) {
  // Reply lengths count 2 bytes beyond the parameters, so a length of 2 means an empty reply.
  return {reply.params, reply.params + (reply.length - 2)};
}

bool isQueued(std::uint8_t ctrl) { return (ctrl & 0x02) != 0; }

class IOCommands : public KernelCommands {
 protected:
  void SetUp() override {
    KernelCommands::SetUp();
    ResetIOConveyorState();
  }
  void TearDown() override {
    ResetIOConveyorState();
    KernelCommands::TearDown();
  }
  // Counts log lines containing a text, to check how many error lines a request produced.
  int logsContaining(const std::string& part) const {
    int n = 0;
    for (const std::string& line : core.logs) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // Copies the queue entry at offset and returns count bytes starting at byte from; the tests read
  // payloads from byte 16.
  std::vector<std::uint8_t> entryBytes(std::uint32_t offset, std::size_t from, std::size_t count) const {
    const PackedBaseCmd packed = entry(offset);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&packed);
    return {raw + from, raw + from + count};
  }
};

// count is set apart from the entries so it can differ from the number filled, such as 1000
// against a full record.
Group_IO_DO groupOf(std::initializer_list<tagGroupDO> items, std::uint32_t count) {
  Group_IO_DO group{};
  int i = 0;
  for (const tagGroupDO& item : items) group.DO[i++] = item;
  group.count = count;
  return group;
}

// Without the queued bit IODO sets gPhyDOs[address - 1] at once whether bit 0 says read or write;
// the byte is preset to the other level so the change shows, and addresses 1 and 1000 bound the
// range.
TEST_F(IOCommands, SingleOutputIsSetAtOnceWhateverTheDirection) {
  struct Case {
    std::uint8_t ctrl;
    std::uint32_t address;
    std::uint8_t level;
  };
  for (const Case& c : {Case{kWrite, 1, 1}, Case{kRead, 1, 1}, Case{kWrite, 64, 1}, Case{kRead, 101, 1},
                        Case{kWrite, 1000, 1}, Case{kWrite, 1, 0}}) {
    SCOPED_TRACE("ctrl " + std::to_string(c.ctrl) + " address " + std::to_string(c.address));
    gPhyDOs[c.address - 1] = c.level == 0 ? 1 : 0;
    // The reserved bytes 7, 8, 9 must come back in the echo.
    const tagIO_DO request{c.address, c.level, {7, 8, 9}};
    const Packet reply = exchange(makePacket(CommandId::IODO, c.ctrl, &request, sizeof request));
    EXPECT_EQ(gPhyDOs[c.address - 1], c.level);
    EXPECT_EQ(replyBytes(reply), bytesOf(request)) << "the reply repeats the request";
    EXPECT_EQ(queuedCount(), 0u);
  }
}

TEST_F(IOCommands, QueuedSingleOutputWaitsForTheExecution) {
  // The direction bit is not consulted: a queued read queues too.
  for (const std::uint8_t ctrl : {kWriteQueued, kReadQueued}) {
    SCOPED_TRACE("ctrl " + std::to_string(ctrl));
    // Each pass resets the kernel so the queued entry gets index 2 and sits at offset 0.
    ResetMotionKernel();
    core.logs.clear();
    const tagIO_DO request{5, 1, {}};
    const Packet reply = exchange(makePacket(CommandId::IODO, ctrl, &request, sizeof request));
    EXPECT_EQ(replyIndex(reply), 2u);
    EXPECT_EQ(gPhyDOs[4], 0) << "nothing changes before the execution reaches the entry";
    ASSERT_EQ(queuedCount(), 1u);
    EXPECT_EQ(entryType(0), kPackedIODO);
    EXPECT_EQ(entryIndex(0), 2u);
    EXPECT_EQ(entryBytes(0, 16, 5), (std::vector<std::uint8_t>{4, 0, 0, 0, 1})) << "zero-based index, then level";
    EXPECT_TRUE(logged("Command OnIODO:4, 1\r\n"));
    // Only when the execution reaches the entry does output 5 go high.
    ASSERT_TRUE(ExecuteQueued());
    EXPECT_EQ(gPhyDOs[4], 1);
  }
}

// Addresses 0 and above 1000 are refused: no output byte changes, nothing is queued and each
// refused address writes one "outside 1..1000" line, so the group with three bad entries logs
// three.
TEST_F(IOCommands, PointsOutsideTheImagesTouchNoByteAndQueueNothing) {
  struct Case {
    const char* what;
    std::uint16_t id;
    std::uint8_t ctrl;
    std::vector<std::uint8_t> params;
    int errorLines;
  };
  const auto io = [](std::uint32_t address) { return bytesOf(tagIO_DO{address, 1, {}}); };
  const std::vector<Case> cases = {
      {"131 address 0", 131, kWrite, io(0), 1},
      {"131 address 1001", 131, kWrite, io(1001), 1},
      {"131 address 0 queued", 131, kWriteQueued, io(0), 1},
      {"131 address 1001 queued", 131, kWriteQueued, io(1001), 1},
      {"131 largest address", 131, kRead, io(0xFFFFFFFFu), 1},
      {"133 address 0", 133, kRead, io(0), 1},
      {"133 address 1001", 133, kRead, io(1001), 1},
      {"144 addresses 0 and 1001", 144, kWrite,
       bytesOf(groupOf({{0, 1, 0, {}}, {1001, 1, 0, {}}, {0xFFFFFFFFu, 1, 0, {}}}, 3)), 3},
      {"144 queued", 144, kWriteQueued, bytesOf(groupOf({{1001, 1, 0, {}}}, 1)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMotionKernel();
    core.logs.clear();
    // Outputs are filled with 0x5A so any write would show, and inputs with 1 so a level of 0 in
    // the IODI reply proves the image was not read.
    std::memset(gPhyDOs, 0x5A, sizeof gPhyDOs);
    std::memset(gPhyDIs, 0x01, sizeof gPhyDIs);
    std::uint8_t before[kDigitalImageSize];
    std::memcpy(before, gPhyDOs, sizeof before);

    const Packet reply = exchange(makePacket(c.id, c.ctrl, c.params));
    EXPECT_EQ(std::memcmp(before, gPhyDOs, sizeof before), 0) << "no output byte changed";
    EXPECT_EQ(queuedCount(), 0u);
    EXPECT_EQ(logsContaining("outside 1..1000"), c.errorLines);
    // A refused queued request answers 1, the index of the previous entry; IODI answers its
    // request with the level set to 0; IODO and the group echo the request.
    if (isQueued(c.ctrl)) {
      EXPECT_EQ(replyIndex(reply), 1u) << "answered with the index of the previous entry";
    } else if (c.id == wireId(CommandId::IODI)) {
      std::vector<std::uint8_t> want = c.params;
      want[offsetof(tagIO_DI, level)] = 0;
      EXPECT_EQ(replyBytes(reply), want) << "level 0 reported";
    } else {
      EXPECT_EQ(replyBytes(reply), c.params) << "the echo stays an echo";
    }
  }
}

// IODI reports gPhyDIs[address - 1] in place of the 0x77 the request sent, keeping the address;
// address 1000 is the last input.
TEST_F(IOCommands, InputReadReportsItsImageByte) {
  gPhyDIs[9] = 1;
  gPhyDIs[999] = 1;
  struct Case {
    std::uint32_t address;
    std::uint8_t level;
    const char* line;
  };
  for (const Case& c : {Case{10, 1, "IO_DI address:10; level:1\r\n"}, Case{11, 0, "IO_DI address:11; level:0\r\n"},
                        Case{1000, 1, "IO_DI address:1000; level:1\r\n"}}) {
    const tagIO_DI request{c.address, 0x77, {}};
    const auto got = replyRecord<tagIO_DI>(exchange([&](PluginBase& p) { return p.alloc_GetIODI(&request); }));
    EXPECT_EQ(+got.address, c.address);
    EXPECT_EQ(got.level, c.level) << "address " << c.address;
    EXPECT_TRUE(logged(c.line)) << c.line;
  }
}

// Count 0 answers 64 in byte 1 and packs inputs 1 to 64 into the eight level bytes from byte 2,
// input n in bit (n - 1) % 8 of level byte (n - 1) / 8: 8 gives 0x80 in the first, 17 gives 0x01
// in the third, 64 the top bit of the last, and 65 is left out.
TEST_F(IOCommands, ExtendedInputsWithCountZeroPackTheFirstSixtyFour) {
  struct Case {
    std::vector<int> high;  // inputs numbered from 1
    std::vector<std::uint8_t> levels;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{1, 10}, {0x01, 0x02, 0, 0, 0, 0, 0, 0}, "IODI 1 2 0\r\n"},
      {{8, 17, 64, 65}, {0x80, 0x00, 0x01, 0, 0, 0, 0, 0x80}, "IODI 80 0 1\r\n"},
      {{}, {0, 0, 0, 0, 0, 0, 0, 0}, "IODI 0 0 0\r\n"},
  };
  for (const Case& c : cases) {
    std::memset(gPhyDIs, 0, sizeof gPhyDIs);
    for (int input : c.high) gPhyDIs[input - 1] = 1;
    tagIODIEx request;
    // Filled with 0xEE so the test shows every byte outside the packed levels and the 64 comes
    // back 0.
    std::memset(&request, 0xEE, sizeof request);
    request.count = 0;
    const Packet reply = exchange([&](PluginBase& p) { return p.alloc_GetIODIEx(&request); });
    std::vector<std::uint8_t> want(sizeof(tagIODIEx), 0);
    want[1] = 0x40;
    std::copy(c.levels.begin(), c.levels.end(), want.begin() + 2);
    EXPECT_EQ(replyBytes(reply), want) << c.line;
    // The log prints the first three level bytes in hex.
    EXPECT_TRUE(logged(c.line)) << c.line;
  }
}

// With a count the index byte names one input: its level replaces byte 2 and the rest echoes;
// index 0 is refused with one error line, while 255 is read and reports 0.
TEST_F(IOCommands, ExtendedInputsWithACountReportTheIndexedInput) {
  gPhyDIs[9] = 1;
  struct Case {
    std::uint8_t index;
    std::uint8_t level;
    int errorLines;
  };
  for (const Case& c : {Case{10, 1, 0}, Case{11, 0, 0}, Case{255, 0, 0}, Case{0, 0, 1}}) {
    core.logs.clear();
    tagIODIEx request;
    std::memset(&request, 0xEE, sizeof request);
    request.index = c.index;
    request.count = 3;
    const Packet reply = exchange([&](PluginBase& p) { return p.alloc_GetIODIEx(&request); });
    std::vector<std::uint8_t> want = bytesOf(request);
    want[2] = c.level;
    EXPECT_EQ(replyBytes(reply), want) << "index " << int{c.index};
    EXPECT_EQ(logsContaining("outside 1..1000"), c.errorLines);
  }
  // The reply keeps the request's length.
  const std::vector<std::uint8_t> shortRequest{10, 1, 0xAA};
  EXPECT_EQ(replyBytes(exchange(makePacket(CommandId::IODIEx, kRead, shortRequest))),
            (std::vector<std::uint8_t>{10, 1, 1}));
}

// Analog outputs 1 and 2 read as 0 and others echo the sent value; in the extended read value i
// belongs to output start + i + 1, so start 0 zeroes both, start 1 only the first.
TEST_F(IOCommands, AnalogReadsReportZeroForChannelsOneAndTwo) {
  struct DacCase {
    std::uint8_t channel;
    std::uint16_t want;
  };
  for (const DacCase& c : {DacCase{1, 0}, DacCase{2, 0}, DacCase{3, 0x1234}, DacCase{0, 0x1234}}) {
    const tagIODAC request{c.channel, 0x1234};
    const auto got = replyRecord<tagIODAC>(exchange(makePacket(CommandId::IODAC, kRead, &request, sizeof request)));
    EXPECT_EQ(got.channel, c.channel);
    EXPECT_EQ(+got.value, c.want) << "channel " << int{c.channel};
  }
  struct DacExCase {
    std::uint8_t start;
    std::uint16_t want[2];
  };
  for (const DacExCase& c : {DacExCase{0, {0, 0}}, DacExCase{1, {0, 9}}, DacExCase{2, {7, 9}}}) {
    const tagIODACEx request{c.start, 2, {7, 9}};
    const auto got = replyRecord<tagIODACEx>(exchange([&](PluginBase& p) { return p.alloc_GetIODACEx(&request); }));
    EXPECT_EQ(got.start, c.start);
    EXPECT_EQ(got.count, 2);
    EXPECT_EQ(+got.value[0], c.want[0]) << "start " << int{c.start};
    EXPECT_EQ(+got.value[1], c.want[1]) << "start " << int{c.start};
  }
  // The extended digital read keeps start and count and zeroes all three level bytes.
  const tagIODOEx outputs{3, 4, {0xFF, 0x0F, 0xF0}};
  const auto got = replyRecord<tagIODOEx>(exchange([&](PluginBase& p) { return p.alloc_GetIODOEx(&outputs); }));
  EXPECT_EQ(bytesOf(got), (std::vector<std::uint8_t>{3, 4, 0, 0, 0})) << "levels zeroed, range kept";
}

// Queued, the analog and extended writes become entries 2 to 4, and running them changes no
// digital output.
TEST_F(IOCommands, QueuedAnalogAndExtendedOutputsArePackedAndSetNothing) {
  const tagIODAC dac{3, 500};
  const tagIODOEx doEx{4, 3, {0x05, 0x00, 0x80}};
  const tagIODACEx dacEx{0, 2, {100, 200}};
  EXPECT_EQ(replyIndex(exchange(makePacket(CommandId::IODAC, kWriteQueued, &dac, sizeof dac))), 2u);
  EXPECT_EQ(replyIndex(exchange([&](PluginBase& p) { return p.alloc_SetIODOEx(&doEx, 1); })), 3u);
  EXPECT_EQ(replyIndex(exchange([&](PluginBase& p) { return p.alloc_SetIODACEx(&dacEx, 1); })), 4u);
  ASSERT_EQ(queuedCount(), 3u);
  EXPECT_EQ(entryType(0), kPackedIODAC);
  // Channel 3, then 500 as little-endian 0x01F4.
  EXPECT_EQ(entryBytes(0, 16, 3), (std::vector<std::uint8_t>{3, 0xF4, 0x01}));
  EXPECT_EQ(entryType(1), kPackedIODOEx);
  EXPECT_EQ(entryBytes(1, 16, 6), (std::vector<std::uint8_t>{5, 3, 0x05, 0x00, 0x80, 0x00}))
      << "first output start + 1, count, the 24 levels in a 32-bit word";
  EXPECT_EQ(entryType(2), kPackedIODACEx);
  EXPECT_EQ(entryBytes(2, 16, 6), (std::vector<std::uint8_t>{0, 2, 100, 0, 200, 0}));

  ASSERT_TRUE(ExecuteQueued());
  for (int i = 0; i < kDigitalImageSize; ++i) ASSERT_EQ(gPhyDOs[i], 0) << "output " << i + 1;
}

// Not queued, these writes echo or reply empty, queue nothing and touch no output; enqueued()
// stays at its starting 1.
TEST_F(IOCommands, AnalogAndExtendedWritesNotQueuedChangeNothing) {
  const tagIODAC dac{1, 500};
  const tagIODOEx doEx{0, 2, {0x03, 0, 0}};
  const tagIODACEx dacEx{0, 2, {100, 200}};
  EXPECT_EQ(replyBytes(exchange(makePacket(CommandId::IODAC, kWrite, &dac, sizeof dac))), bytesOf(dac));
  EXPECT_EQ(exchange([&](PluginBase& p) { return p.alloc_SetIODOEx(&doEx, 0); }).length, 2);
  EXPECT_EQ(exchange([&](PluginBase& p) { return p.alloc_SetIODACEx(&dacEx, 0); }).length, 2);
  EXPECT_EQ(enqueued(), 1u);
  EXPECT_EQ(gPhyDOs[0], 0);
  EXPECT_EQ(gPhyDOs[1], 0);
}

TEST_F(IOCommands, GroupSetsUnmarkedOutputsAtOnceAndQueuesTheMarkedOnesOnce) {
  // The third field marks an entry for the queue: outputs 1 and 3 are set at once, output 2 waits,
  // and the whole group record is queued once whether or not the request was sent queued.
  const Group_IO_DO group = groupOf({{1, 1, 0, {}}, {2, 1, 1, {}}, {3, 1, 0, {}}}, 3);
  for (const int sentQueued : {0, 1}) {
    SCOPED_TRACE(sentQueued ? "sent queued" : "sent not queued");
    ResetMotionKernel();
    core.logs.clear();
    const Packet reply = exchange([&](PluginBase& p) { return p.alloc_SetMulIODO(&group, sentQueued); });
    // Sent queued the reply is the new entry's index; otherwise the group is echoed.
    if (sentQueued) {
      EXPECT_EQ(replyIndex(reply), 2u);
    } else {
      EXPECT_EQ(replyBytes(reply), bytesOf(group));
    }
    EXPECT_EQ(gPhyDOs[0], 1);
    EXPECT_EQ(gPhyDOs[1], 0);
    EXPECT_EQ(gPhyDOs[2], 1);
    ASSERT_EQ(queuedCount(), 1u);
    EXPECT_EQ(entryType(0), kPackedMulIODO);
    EXPECT_EQ(entryBytes(0, 16, sizeof group), bytesOf(group)) << "the whole record travels";
    for (const char* line : {"This is OnMulIODO,size: 3  \r\n", "OnMulIODO(not queue) gPhyDOs[0]:1 \r\n",
                             "OnMulIODO groupDO.DO[1] is Queue \r\n", "OnMulIODO(not queue) gPhyDOs[2]:1 \r\n",
                             "OnMulIODO RingBufferEnqueue \r\n"}) {
      EXPECT_TRUE(logged(line)) << line;
    }
    ASSERT_TRUE(ExecuteQueued());
    EXPECT_EQ(gPhyDOs[1], 1) << "the marked output when the execution reaches it";
  }
}

TEST_F(IOCommands, GroupWithoutMarkedEntriesQueuesNothing) {
  // With no marked entry both outputs are set at once and the queued request answers index 1, the
  // previous entry.
  const Group_IO_DO group = groupOf({{7, 1, 0, {}}, {8, 1, 0, {}}}, 2);
  const Packet reply = exchange([&](PluginBase& p) { return p.alloc_SetMulIODO(&group, 1); });
  EXPECT_EQ(replyIndex(reply), 1u);
  EXPECT_EQ(queuedCount(), 0u);
  EXPECT_EQ(gPhyDOs[6], 1);
  EXPECT_EQ(gPhyDOs[7], 1);
  EXPECT_FALSE(logged("OnMulIODO RingBufferEnqueue \r\n"));
}

TEST_F(IOCommands, GroupReadsAtMostSixtyFourEntriesAndKeepsARefusedMarkedEntryQueued) {
  Group_IO_DO all{};
  for (int i = 0; i < kGroupDOEntries; ++i) all.DO[i] = {static_cast<std::uint32_t>(i + 1), 1, 0, {}};
  // count 1000 is cut to the kGroupDOEntries entries the record holds, with one "above 64" line;
  // output kGroupDOEntries + 1 stays 0.
  all.count = 1000;
  exchange([&](PluginBase& p) { return p.alloc_SetMulIODO(&all, 0); });
  for (int i = 0; i < kGroupDOEntries; ++i) EXPECT_EQ(gPhyDOs[i], 1) << "output " << i + 1;
  EXPECT_EQ(gPhyDOs[kGroupDOEntries], 0);
  EXPECT_TRUE(logged("This is OnMulIODO,size: 1000  \r\n"));
  EXPECT_EQ(logsContaining("above 64"), 1);

  std::memset(gPhyDOs, 0, sizeof gPhyDOs);
  // Addresses 0 and 1001 log two refusals; the refused 1001 is marked, so the group still goes to
  // the queue, and after execution only outputs 5 and 6 are high.
  const Group_IO_DO mixed = groupOf({{0, 1, 0, {}}, {1001, 1, 1, {}}, {5, 1, 0, {}}, {6, 1, 1, {}}}, 4);
  exchange([&](PluginBase& p) { return p.alloc_SetMulIODO(&mixed, 0); });
  EXPECT_EQ(logsContaining("outside 1..1000"), 2);
  ASSERT_EQ(queuedCount(), 1u) << "the group with a refused marked entry is still queued whole";
  ASSERT_TRUE(ExecuteQueued());
  for (int i = 0; i < kDigitalImageSize; ++i) {
    EXPECT_EQ(gPhyDOs[i], i == 4 || i == 5 ? 1 : 0) << "output " << i + 1;
  }
}

TEST_F(IOCommands, MultiplexingAndAnalogInputsOnlyEcho) {
  // Ids 130, 134 and 138 echo their parameters for read and write, queue nothing and leave every
  // output at 0.
  const std::vector<std::uint8_t> params{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  for (const std::uint16_t id : {130, 134, 138}) {
    for (const std::uint8_t ctrl : {kRead, kWrite}) {
      const Packet reply = exchange(makePacket(id, ctrl, params));
      EXPECT_EQ(replyBytes(reply), params) << "id " << id;
    }
  }
  EXPECT_EQ(enqueued(), 1u);
  for (int i = 0; i < kDigitalImageSize; ++i) ASSERT_EQ(gPhyDOs[i], 0);
}

}  // namespace ZELOR_TEST_UNIT
