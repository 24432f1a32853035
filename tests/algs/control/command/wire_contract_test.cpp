// The sender's table against the kernel's: every packet a builder makes meets
// a dispatch row that takes it the way it was sent (a read a row that reads,
// a write a row that writes or queues, a write to a queueing row a builder that
// can queue), or carries an id the kernel leaves alone; every row is reached.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algs/src/control/command/dispatch_table.h"
#include "lib/common/protocol/command_ids.h"
#include "tests/algs/support/kernel_commands.h"
#include "tests/lib/common/builder_cases.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::BuilderCase;
using zelor::test::builderCases;
using zelor::test::RecordingClient;

// Built by the sender, without a kernel row: the kernel echoes them (the
// data server answers the text command itself).
const std::set<std::uint16_t> kNoKernelRow = {0,  1,  2,  3,  4,  12,  13,  30,  40,  60,  61,  62,  63, 85,
                                              86, 89, 90, 91, 92, 100, 135, 140, 141, 142, 143, 145, 262};

// Kernel rows no builder sends; only raw packets reach them.
const std::set<std::uint16_t> kRowsWithoutBuilder = {21, 44, 45, 132, 200, 202, 204, 205};

const CommandRow* rowOf(std::uint16_t id) {
  const auto found = std::find_if(gProtocolHandlerLUT.begin(), gProtocolHandlerLUT.end(),
                                  [id](const CommandRow& row) { return wireId(row.id) == id; });
  return found == gProtocolHandlerLUT.end() ? nullptr : &*found;
}

// What one builder sent, and whether it can queue (it calls the wait hook or
// sets the queued bit).
struct Sent {
  std::string builder;
  std::uint16_t id;
  bool write;
  bool queueable;
  Packet packet;
};

std::vector<Sent> everyBuilderSends() {
  std::vector<Sent> sent;
  for (const BuilderCase& c : builderCases()) {
    RecordingClient client;
    Packet* packet = c.build(client);
    if (packet == nullptr) {
      ADD_FAILURE() << c.name << " sent nothing";
      continue;
    }
    const bool queued = (client.sent.ctrl & kCtrlQueued) != 0;
    sent.push_back({c.name, client.sent.cmdId, (client.sent.ctrl & kCtrlWrite) != 0, queued || !client.waits.empty(),
                    client.sent});
    client.freePluginPacket(packet);
  }
  return sent;
}

TEST(WireContract, EveryBuiltPacketMeetsARowThatTakesItAsSent) {
  for (const Sent& s : everyBuilderSends()) {
    SCOPED_TRACE(s.builder + " (id " + std::to_string(s.id) + ")");
    const CommandRow* row = rowOf(s.id);
    if (row == nullptr) {
      EXPECT_TRUE(kNoKernelRow.contains(s.id)) << "no kernel row takes this id";
      continue;
    }
    EXPECT_FALSE(kNoKernelRow.contains(s.id)) << "listed as having no row, yet it has one";
    if (s.write) {
      EXPECT_TRUE(row->use.write || row->use.queue) << "a write to a row that does nothing with one";
      if (row->use.queue) {
        EXPECT_TRUE(s.queueable) << "the row queues, the builder can never ask it to";
      }
    } else {
      EXPECT_TRUE(row->use.read) << "a read to a row that does nothing with one";
    }
  }
}

TEST(WireContract, EveryRowIsReachedByABuilderOrListedAsRawOnly) {
  std::set<std::uint16_t> built;
  for (const Sent& s : everyBuilderSends()) built.insert(s.id);
  std::set<std::uint16_t> rows;
  for (const CommandRow& row : gProtocolHandlerLUT) {
    const std::uint16_t id = wireId(row.id);
    rows.insert(id);
    EXPECT_TRUE(row.use.read || row.use.write || row.use.queue) << "row of id " << id << " states no use";
    EXPECT_NE(built.contains(id), kRowsWithoutBuilder.contains(id))
        << "id " << id << (built.contains(id) ? " is built, yet listed as raw only" : " has no builder");
  }
  for (std::uint16_t id : kRowsWithoutBuilder) EXPECT_TRUE(rows.contains(id)) << "id " << id << " has no row";
  for (std::uint16_t id : kNoKernelRow) EXPECT_TRUE(built.contains(id)) << "no builder sends id " << id;
}

TEST(WireContract, RowIdsAreUniqueAndKeepTheirWireOrder) {
  // Wire numbers written out, so that a wrong enumerator value shows too.
  const std::vector<std::uint16_t> want = {
      8,   9,   10,  11,  14,  15,  16,  17,  18,  19,  23,  20,  21,  24,  25,  26,  27,  28,  29,  31,  32,
      33,  34,  35,  41,  43,  44,  45,  47,  50,  51,  52,  53,  70,  71,  72,  73,  74,  80,  81,  82,  87,
      83,  84,  88,  101, 102, 103, 104, 110, 120, 130, 131, 132, 133, 134, 136, 137, 138, 139, 144, 220, 225,
      228, 240, 241, 242, 245, 246, 247, 250, 251, 248, 249, 253, 200, 201, 193, 202, 204, 205, 206, 207, 208};
  std::vector<std::uint16_t> got;
  std::set<std::uint16_t> seen;
  for (const CommandRow& row : gProtocolHandlerLUT) {
    got.push_back(wireId(row.id));
    EXPECT_TRUE(seen.insert(wireId(row.id)).second) << "id " << wireId(row.id) << " has two rows";
    EXPECT_NE(row.handler, nullptr) << "id " << wireId(row.id);
  }
  EXPECT_EQ(got, want);
}

// A row that states it does not queue keeps the queue index where it was when
// a builder's own packet reaches it queued.
class RowsThatDoNotQueue : public zelor::test::KernelCommands {};

TEST_F(RowsThatDoNotQueue, LeaveTheQueueIndexOnAQueuedRequest) {
  for (const Sent& s : everyBuilderSends()) {
    const CommandRow* row = rowOf(s.id);
    if (row == nullptr || row->use.queue) continue;
    SCOPED_TRACE(s.builder + " (id " + std::to_string(s.id) + ")");
    zelor::test::ResetMotionKernel();
    const std::uint64_t before = enqueued();
    Packet request = s.packet;
    // Framed as the base transport frames it.
    request.header[0] = request.header[1] = kPacketHeaderByte;
    request.length = static_cast<std::uint16_t>(request.length + 2);
    request.ctrl |= kCtrlQueued;
    const Packet reply = exchange(request);
    EXPECT_EQ(enqueued(), before);
    EXPECT_EQ(zelor::test::replyIndex(reply), before) << "a queued request is answered with the last index";
  }
}

}  // namespace ZELOR_TEST_UNIT
