// Segment sizes, frame packing and the channel lock byte, without any segment.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/transport/block.h"
#include "lib/common/transport/segment.h"
#include "lib/common/transport/shm_conf.h"
#include "tests/harness/stdout_capture.h"

using zelor::common::transport::Block;
using zelor::common::transport::Segment;
using zelor::common::transport::ShmConf;

TEST(ShmConf, SizesOfEachMessageClass) {
  struct Case {
    uint32_t messageClass;
    uint32_t blocks;
    uint32_t bufSize;
    uint32_t shmSize;
  };
  // The rows fit bufSize = class + 1024 and shmSize = 5120 + blocks × (bufSize + 1024); for 16384
  // that is 17408 and 5120 + 32 × 18432 = 594944. Classes other than the three with blocks, 0,
  // 16385 and 65536 alike, get no blocks, a 1024-byte buffer and the bare 5120.
  const Case cases[] = {
      {16384, 32, 17408, 594944},
      {131072, 16, 132096, 2135040},
      {1048576, 8, 1049600, 8410112},
      {0, 0, 1024, 5120},
      {16385, 0, 17409, 5120},
      {65536, 0, 66560, 5120},
  };
  for (const Case& c : cases) {
    // A fresh conf for each row, so one row's Update cannot carry into the next; the maximum
    // message size stays 16384 whatever class is set.
    ShmConf conf(1);
    conf.Update(c.messageClass);
    EXPECT_EQ(conf.GetBlockNum(), c.blocks) << "class " << c.messageClass;
    EXPECT_EQ(conf.GetBlockBufSize(), c.bufSize) << "class " << c.messageClass;
    EXPECT_EQ(conf.GetShmSize(), c.shmSize) << "class " << c.messageClass;
    EXPECT_EQ(conf.GetMaxMessageSize(), 16384u) << "class " << c.messageClass;
  }
  EXPECT_EQ(ShmConf().GetShmSize(), 594944u) << "the default class is 16 K";
}

TEST(SegmentPackMsg, BuildsBigEndianLengthPrefix) {
  const uint8_t payload[] = {0x01, 0x02, 0x03};
  uint8_t frame[8] = {};
  zelor::test::StdoutCapture out;
  // The frame is a two-byte big-endian length followed by the payload, and the return counts both:
  // 3 payload bytes give 5. PackMsg also prints the length and a hex dump to stdout, which the
  // capture checks.
  const int packed = Segment::PackMsg(payload, 3, frame);
  const std::string printed = out.finish();
  EXPECT_EQ(packed, 5);
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 5), (std::vector<uint8_t>{0x00, 0x03, 0x01, 0x02, 0x03}));
  EXPECT_EQ(printed, "[Segment::PackMsg]:sendlen = 5\n00 03 01 02 03 \n");
}

TEST(SegmentPackMsg, LongPayloadKeepsHighByte) {
  std::vector<uint8_t> payload(0x0123, 0xAB);
  std::vector<uint8_t> frame(payload.size() + 2);
  zelor::test::StdoutCapture out;
  // A length of 0x0123 needs both length bytes, so frame[0] must be 0x01 and frame[1] 0x23;
  // keeping only the low byte would lose the 0x01.
  const int packed = Segment::PackMsg(payload.data(), static_cast<unsigned short>(payload.size()), frame.data());
  out.finish();
  EXPECT_EQ(packed, 0x0125);
  EXPECT_EQ(frame[0], 0x01);
  EXPECT_EQ(frame[1], 0x23);
  EXPECT_EQ(frame.back(), 0xAB);
}

TEST(SegmentPackMsg, NullArgumentsBuildNothing) {
  uint8_t frame[4] = {9, 9, 9, 9};
  const uint8_t payload[] = {1};
  // Either null pointer gives 0, and the frame's first byte is left as it was.
  EXPECT_EQ(Segment::PackMsg(nullptr, 1, frame), 0);
  EXPECT_EQ(Segment::PackMsg(payload, 1, nullptr), 0);
  EXPECT_EQ(frame[0], 9);
}

class BlockLock : public ::testing::Test {
 protected:
  Block block_{};
};

TEST_F(BlockLock, WriterExcludesReadersAndWriters) {
  // The lock byte is -1 while a writer holds the block, a reader count above 0 while readers do,
  // and 0 when free.
  ASSERT_TRUE(block_.TryLockForWrite());
  EXPECT_EQ(block_.lock, -1);
  zelor::test::StdoutCapture out;
  // Each refused attempt prints a line; the blocking read gives up at once instead of printing a
  // wait, as the last check shows.
  const bool second = block_.TryLockForWrite();
  const bool readNoBlock = block_.TryLockForReadNoBlock();
  const bool read = block_.TryLockForRead();
  const std::string text = out.finish();
  EXPECT_FALSE(second);
  EXPECT_FALSE(readNoBlock);
  EXPECT_FALSE(read);
  block_.ReleaseWriteLock();
  EXPECT_EQ(block_.lock, 0);
  EXPECT_NE(text.find("[Block::TryLockForWrite], end fail m_lock_num:-1, rw_lock_free:-1 ...\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[TryLockForRead], lock_num: -1, writting\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[TryLockForReadNoBlock], lock_num: -1, writting\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Wait:"), std::string::npos) << "a held write lock fails the read at once: " << text;
}

// The holder's pid is recorded while the write lock is held, and only a
// take-over naming that very pid moves the lock to the caller.
TEST_F(BlockLock, WriterPidIsRecordedAndOnlyItsLockCanBeTakenOver) {
  EXPECT_EQ(block_.WriteHolder(), 0);
  ASSERT_TRUE(block_.TryLockForWrite());
  EXPECT_EQ(block_.WriteHolder(), getpid());

  const pid_t self = getpid();
  struct Row {
    const char* name;
    pid_t recorded;  // what the record says before the take-over
    pid_t named;     // the holder the caller found dead
    bool taken;
  };
  // Only the first row names the recorded pid; a different, zero or negative pid, or an empty
  // record, leaves the record alone. Setting writerPid directly stands for another process holding
  // the lock, while the lock byte stays -1 throughout.
  const Row rows[] = {
      {"the recorded holder", 4242, 4242, true},
      {"another pid", 4242, 4243, false},
      {"no holder named", 4242, 0, false},
      {"a negative pid", 4242, -1, false},
      {"nothing recorded", 0, 0, false},
  };
  for (const Row& row : rows) {
    block_.writerPid = row.recorded;
    EXPECT_EQ(block_.TakeOverWriteLock(row.named), row.taken) << row.name;
    EXPECT_EQ(block_.WriteHolder(), row.taken ? self : row.recorded) << row.name;
    EXPECT_EQ(block_.lock, -1) << row.name << ": the lock byte stays with the writer";
  }
  // The record is pointed back at this process before release, since the earlier rows left it
  // naming 4242.
  block_.writerPid = self;
  block_.ReleaseWriteLock();
  EXPECT_EQ(block_.lock, 0);
  EXPECT_EQ(block_.WriteHolder(), 0) << "a released lock names no holder";
  EXPECT_FALSE(block_.TakeOverWriteLock(self)) << "a free lock cannot be taken over";
  EXPECT_EQ(block_.lock, 0);
}

TEST_F(BlockLock, ReadersShareAndKeepWriterOut) {
  ASSERT_TRUE(block_.TryLockForRead());
  // Each read call raises the count by one, so two readers give 2, and each ReleaseReadLock lowers
  // it again.
  ASSERT_TRUE(block_.TryLockForReadNoBlock());
  EXPECT_EQ(block_.lock, 2);
  EXPECT_FALSE(block_.TryLockForWrite());
  block_.ReleaseReadLock();
  block_.ReleaseReadLock();
  EXPECT_EQ(block_.lock, 0);
  EXPECT_TRUE(block_.TryLockForWrite());
}

TEST_F(BlockLock, FullReaderCountRefusesAnotherReader) {
  // At a count of 127 a further reader is refused and the count is left as it is.
  block_.lock = 127;
  EXPECT_FALSE(block_.TryLockForReadNoBlock());
  EXPECT_EQ(block_.lock, 127) << "the count must not wrap into the writer's value";
}

TEST_F(BlockLock, ReadFlag) {
  // SetReadFlag(true) stores 1 in readFlag and makes IsWritable report true; false makes it report
  // false.
  block_.SetReadFlag(true);
  EXPECT_TRUE(block_.IsWritable());
  EXPECT_EQ(block_.readFlag, 1);
  block_.SetReadFlag(false);
  EXPECT_FALSE(block_.IsWritable());
}

// Threads take the lock in both modes at random; a writer must always be alone.
TEST(BlockLockThreads, WriterIsNeverSeenWithAnotherHolder) {
  Block block{};
  std::atomic<int> writers{0};
  std::atomic<int> readers{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  // The capture swallows the lines printed by refused lock attempts.
  zelor::test::StdoutCapture quiet;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      uint32_t seed = 12345u + static_cast<uint32_t>(t);
      for (int i = 0; i < 3000; ++i) {
        // A linear congruential sequence seeded differently per thread, so runs repeat while the
        // threads mix writes and reads; bit 16 picks the mode.
        seed = seed * 1664525u + 1013904223u;
        if (seed & 0x10000) {
          if (!block.TryLockForWrite()) continue;
          // The counters move only while the lock is held, so fetch_add returning nonzero, or any
          // reader counted, means two holders at once.
          if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
          writers.fetch_sub(1);
          block.ReleaseWriteLock();
        } else {
          if (!block.TryLockForReadNoBlock()) continue;
          readers.fetch_add(1);
          // Readers may share, so only a counted writer marks an overlap here.
          if (writers.load() != 0) overlap = true;
          readers.fetch_sub(1);
          block.ReleaseReadLock();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  quiet.finish();
  EXPECT_FALSE(overlap.load());
  // Failed attempts continue without releasing, so a zero lock here shows each successful take was
  // matched by one release.
  EXPECT_EQ(block.lock, 0) << "every lock taken was given back";
}
