/*
 * Maps a System V shared-memory segment, keyed from a key file and the segment id, as a header, an
 * array of per-channel Blocks and one fixed-size buffer per channel. It moves single
 * length-prefixed frames through that layout. The process whose exclusive create succeeds
 * initialises the header and the locks. Others attach, add one to refCount, and take it back in
 * Destroy. A write takes the channel's write lock, taking over a dead holder's, copies the frame
 * and empties the next channel. A read takes a read lock, copies the frame out if it fits and
 * empties the channel.
 */
#include "lib/common/transport/segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/common/ipc/key_file.h"
#include "lib/common/transport/holder_liveness.h"
#include "install_paths.h"

namespace zelor::common::transport {

namespace {

// Owner read-write, group and others read-only.
constexpr int kPermissions = 0644;
// Pause between write-lock attempts while a live process holds the channel; there is no overall
// limit.
constexpr auto kWriteLockPause = std::chrono::seconds(1);

// Failed read locks of every segment of the process; wraps at 256.
std::atomic<uint8_t> gReadLockFailures{0};

// A frame's two length bytes are also cleared by a writer of the channel
// before it (see AcquireBlockToWrite), which holds that channel's lock, not
// this one's: every access to them is atomic. The rest of the frame is only
// touched under the frame's own channel lock.
uint8_t loadByte(const uint8_t& byte) {
  // atomic_ref needs a non-const reference; the load does not modify the byte.
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(byte)).load(std::memory_order_relaxed);
}

void storeByte(uint8_t& byte, uint8_t value) { std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed); }

// Big-endian: bytes 0x01 0x2C give 300. The value counts the payload bytes only, not these two.
uint32_t frameLength(const uint8_t* buffer) { return (uint32_t{loadByte(buffer[0])} << 8) | loadByte(buffer[1]); }

// A zero length marks the channel empty; the payload bytes are left as they are.
void clearLength(uint8_t* buffer) {
  storeByte(buffer[0], 0);
  storeByte(buffer[1], 0);
}

constexpr std::size_t kLengthBytes = 2;

}  // namespace

// ftok needs an existing file, so a key file that cannot be ensured ends the process with status
// 255.
Segment::Segment(unsigned id) : id_(id) {
  if (!ipc::ensureKeyFile(paths::kSemKeyFile)) {
    std::printf("Can't create config file:%s\n", paths::kSemKeyFile);
    std::exit(255);
  }
  // Create attaches instead when the segment already exists, so construction leaves this object
  // open in either case unless attaching fails.
  Create();
}

Segment::~Segment() {
  // Destroy reads refCount through state_, so it has to run before detach clears the mapping.
  Destroy();
  detach();
}

bool Segment::Create() {
  if (open_) {
    std::puts(" shm is created.");
    return true;
  }
  // The same key file and id give every process the same key, so they all meet on one segment.
  key_ = ftok(paths::kSemKeyFile, static_cast<int>(id_));
  if (key_ == -1) {
    std::puts("Get ftok key failed!,exit");
    std::exit(255);
  }
  // Drops any earlier mapping so base_ points only at the segment about to be attached.
  detach();
  conf_.Update(MESSAGE_SIZE_16K);
  std::puts("start create shm.");
  // IPC_EXCL makes creation fail with EEXIST when the segment exists, which is how this process
  // learns it is not the creator.
  int shmid = shmget(key_, conf_.GetShmSize(), IPC_CREAT | IPC_EXCL | kPermissions);
  if (shmid == -1 && errno == EINVAL) shmid = shmget(key_, conf_.GetShmSize(), IPC_CREAT | IPC_EXCL | kPermissions);
  if (shmid == -1) {
    // An existing segment is attached with OpenOnly, which takes its layout from the header rather
    // than from conf_.
    if (errno == EEXIST) return OpenOnly();
    std::puts("create shm is failed. shmid == -1");
    return false;
  }
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    std::puts("create shm is failed. shmat == -1");
    shmctl(shmid, IPC_RMID, nullptr);  // nobody can reach it but us
    return false;
  }
  base_ = static_cast<uint8_t*>(addr);
  auto* state = reinterpret_cast<State*>(base_);
  // A new System V segment is zero-filled, so refCount starts at 0 and an opener that reads class
  // 0 knows the header is not written yet.
  state->tag = 0;
  std::atomic_ref<uint32_t>(state->messageClass).store(MESSAGE_SIZE_16K, std::memory_order_release);
  const uint32_t messageClass = std::atomic_ref<uint32_t>(state->messageClass).load(std::memory_order_acquire);
  mapLayout(messageClass, conf_.GetShmSize());
  // Every channel starts unlocked (0) with its read flag set; the buffers are zero from creation,
  // so every channel starts empty.
  for (unsigned i = 0; i < blockNum_; ++i) {
    blocks_[i].tag = 0;
    std::atomic_ref<int8_t>(blocks_[i].lock).store(0, std::memory_order_release);
    blocks_[i].SetReadFlag(true);
  }
  std::puts("create shm success.");
  open_ = true;
  return true;
}

bool Segment::OpenOnly() {
  if (open_) return true;
  // Reached directly, Create may never have computed the key.
  if (key_ == -1) key_ = ftok(paths::kSemKeyFile, static_cast<int>(id_));
  if (key_ == -1) return false;
  // Size 0 only looks up an existing segment; nothing is created here.
  const int shmid = shmget(key_, 0, kPermissions);
  if (shmid == -1) return false;
  shmid_ds info{};
  // IPC_STAT gives the real segment size, which mapLayout checks the class's layout against, so a
  // segment too small for its class is refused rather than overrun.
  if (shmctl(shmid, IPC_STAT, &info) == -1) return false;
  detach();
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) return false;
  base_ = static_cast<uint8_t*>(addr);
  auto* state = reinterpret_cast<State*>(base_);
  uint32_t messageClass = std::atomic_ref<uint32_t>(state->messageClass).load(std::memory_order_acquire);
  // Zero: the creator has not written its header yet, and it always creates
  // the default class.
  if (messageClass == 0) messageClass = MESSAGE_SIZE_16K;
  if (!mapLayout(messageClass, info.shm_segsz)) {
    std::printf("open only shm failed: class %u does not fit a segment of %zu bytes.\n", messageClass,
                static_cast<size_t>(info.shm_segsz));
    detach();
    return false;
  }
  // Each attach through OpenOnly adds one; the creator does not count itself.
  std::atomic_ref<uint32_t>(state->refCount).fetch_add(1, std::memory_order_acq_rel);
  open_ = true;
  std::puts("open only shm success.");
  return true;
}

bool Segment::Destroy() {
  if (!open_) return true;
  // Cleared first, so a second Destroy returns at once.
  open_ = false;
  std::atomic_ref<uint32_t> refCount(state_->refCount);
  uint32_t seen = refCount.load(std::memory_order_acquire);
  // The loop decrements unless the count is 0; on failure compare_exchange_weak reloads seen, so
  // the loop ends with the value before this decrement, or 0.
  while (seen != 0 && !refCount.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel)) {
  }
  // Example: seen 2 leaves 1 and keeps the segment; seen 1 (now 0) or 0 removes it.
  if (seen <= 1) return Remove();
  return true;
}

bool Segment::Remove() {
  const int shmid = shmget(key_, 0, kPermissions);
  // IPC_RMID marks the segment for removal; it disappears once every process has detached.
  if (shmid == -1 || shmctl(shmid, IPC_RMID, nullptr) == -1) return false;
  std::puts("remove shm success.");
  return true;
}

// The frame must hold len + 2 bytes; every byte is also printed in hex.
int Segment::PackMsg(const void* payload, unsigned short len, void* frame) {
  if (payload == nullptr || frame == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(frame);
  out[0] = static_cast<uint8_t>(len >> 8);
  out[1] = static_cast<uint8_t>(len & 0xFF);
  std::memcpy(out + 2, payload, len);
  const int total = len + 2;
  std::printf("[Segment::PackMsg]:sendlen = %d\n", total);
  for (int i = 0; i < total; ++i) std::printf("%02x ", out[i]);
  std::printf("\n");
  return total;
}

int Segment::Write(unsigned char channel, const void* frame, unsigned short len) {
  if (!validChannel(channel, "Write")) return 0;
  // len is the whole frame, prefix included; a frame longer than a channel buffer is refused
  // before any lock is taken.
  if (frame == nullptr || len > conf_.GetBlockBufSize()) {
    std::printf("[Segment::Write] channel %u refused a frame of %u bytes (buffer %u bytes)\n", channel, len,
                conf_.GetBlockBufSize());
    return 0;
  }
  WritableBlock wb;
  if (!AcquireBlockToWrite(channel, wb)) return 0;
  const auto* bytes = static_cast<const uint8_t*>(frame);
  // The payload is stored first and the length bytes last. Holds and other channels' writers touch
  // the length bytes without this channel's lock.
  if (len > kLengthBytes) std::memcpy(wb.buffer + kLengthBytes, bytes + kLengthBytes, len - kLengthBytes);
  for (std::size_t i = 0; i < kLengthBytes && i < len; ++i) storeByte(wb.buffer[i], bytes[i]);
  ReleaseWrittenBlock(channel, wb);
  // 1 on success, not a byte count.
  return 1;
}

// Without a capacity, out must hold a whole channel buffer.
int Segment::Read(unsigned char channel, void* out) { return readFrame(channel, out, conf_.GetBlockBufSize(), false); }

int Segment::ReadNoBlock(unsigned char channel, void* out) {
  return readFrame(channel, out, conf_.GetBlockBufSize(), true);
}

int Segment::Read(unsigned char channel, void* out, size_t capacity) {
  return readFrame(channel, out, capacity, false);
}

int Segment::ReadNoBlock(unsigned char channel, void* out, size_t capacity) {
  return readFrame(channel, out, capacity, true);
}

int Segment::readFrame(unsigned char channel, void* out, size_t capacity, bool noBlock) {
  if (out == nullptr) return 0;
  // readMutex_ lets one thread of this process read at a time; the block lock only keeps writers
  // out.
  std::lock_guard<std::mutex> lock(readMutex_);
  WritableBlock wb;
  if (!acquireRead(channel, wb, noBlock)) return 0;
  const uint32_t length = frameLength(wb.buffer);
  int copied = 0;
  // A frame is copied only when it fits both the channel buffer and out. Example: length 1000
  // needs 1002 bytes, so a capacity of 1001 drops it.
  if (length > 0 && length + 2 <= conf_.GetBlockBufSize() && length + 2 <= capacity) {
    auto* to = static_cast<uint8_t*>(out);
    to[0] = static_cast<uint8_t>(length >> 8);
    to[1] = static_cast<uint8_t>(length & 0xFF);
    std::memcpy(to + kLengthBytes, wb.buffer + kLengthBytes, length);
    copied = static_cast<int>(length + 2);
  } else if (length > 0 && length + 2 > conf_.GetBlockBufSize()) {
    std::printf("[Segment::Read] channel %u held a frame of %u bytes, longer than its buffer: dropped\n", channel,
                length + 2);
  } else if (length > 0) {
    std::printf("[Segment::Read] channel %u held a frame of %u bytes, longer than the %zu-byte destination: dropped\n",
                channel, length + 2, capacity);
  }
  if (noBlock) clearLength(wb.buffer);
  // The channel ends empty in every case, even when the frame was dropped, because
  // ReleaseReadBlock clears the length.
  ReleaseReadBlock(channel, wb);
  // length + 2 when copied, otherwise 0 for an empty channel, a failed lock or a dropped frame.
  return copied;
}

int Segment::ReadNoClr(unsigned char type, unsigned char channel, void* out) {
  // The read uses a whole-buffer capacity, and the frame is taken whatever its first payload byte
  // is; type is compared only for the message.
  const int copied = Read(channel, out);
  if (copied > 2 && static_cast<uint8_t*>(out)[2] == type) {
    // Read has emptied the channel already; this names what was taken.
    std::printf("[ReadNoClr] type = 0x%02x, clear.\n", type);
  }
  return copied;
}

void Segment::Clear(unsigned channel) {
  if (!validChannel(channel, "Clear")) return;
  // Empties the channel without taking its lock.
  clearLength(buffers_[channel]);
}

bool Segment::Holds(unsigned char channel) const {
  // Peeks without a lock: a reader may take the waiting frame right after this returns true.
  return validChannel(channel, "Holds") && frameLength(buffers_[channel]) != 0;
}

bool Segment::AcquireBlockToWrite(unsigned char channel, WritableBlock& wb) {
  if (!validChannel(channel, "AcquireBlockToWrite")) return false;
  Block& block = blocks_[channel];
  // A live holder is waited for without limit; a dead one would never give
  // the lock back, so its lock is taken over.
  while (!block.TryLockForWrite()) {
    // A holder of 0 (none recorded yet) never counts as gone, so that case just waits.
    const pid_t holder = block.WriteHolder();
    // Only one process can win the take-over compare; a loser keeps waiting on the new holder.
    if (HolderGone(holder) && block.TakeOverWriteLock(holder)) {
      std::printf("[Segment::AcquireBlockToWrite] index:[%u], writer pid %d is gone, lock taken over\n",
                  static_cast<unsigned>(channel), static_cast<int>(holder));
      break;
    }
    std::puts("[Segment::AcquireBlockToWrite] wait ...");
    std::this_thread::sleep_for(kWriteLockPause);
  }
  wb = {channel, &block, buffers_[channel]};
  // A request on k drops a reply still waiting on k + 1; the last channel has
  // nothing behind it.
  if (channel + 1u < blockNum_) clearLength(buffers_[channel + 1]);
  return true;
}

void Segment::ReleaseWrittenBlock(unsigned char, WritableBlock& wb) {
  // Only the lock is released; the frame stays in the buffer for a reader.
  if (wb.block != nullptr) wb.block->ReleaseWriteLock();
}

bool Segment::AcquireBlockToRead(unsigned char channel, WritableBlock& wb) {
  return acquireRead(channel, wb, false);
}

bool Segment::AcquireBlockToReadNoBlock(unsigned char channel, WritableBlock& wb) {
  return acquireRead(channel, wb, true);
}

bool Segment::acquireRead(unsigned char channel, WritableBlock& wb, bool noBlock) {
  if (!validChannel(channel, noBlock ? "AcquireBlockToReadNoBlock" : "AcquireBlockToRead")) return false;
  Block& block = blocks_[channel];
  // The blocking variant retries up to five times; the other tries once.
  if (!(noBlock ? block.TryLockForReadNoBlock() : block.TryLockForRead())) {
    std::printf("[Segment::AcquireBlockToRead] index:[%d], fail times:%d >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> \n", channel,
                gReadLockFailures.fetch_add(1));
    return false;
  }
  wb = {channel, &block, buffers_[channel]};
  return true;
}

void Segment::ReleaseReadBlock(unsigned char, WritableBlock& wb) {
  if (wb.block == nullptr) return;
  // Every read ends by emptying the channel, so the next read returns 0 until a new write.
  clearLength(wb.buffer);
  wb.block->ReleaseReadLock();
}

bool Segment::validChannel(unsigned channel, const char* op) const {
  // An unopened segment has blockNum_ 0, which fails every channel.
  if (open_ && channel < blockNum_) return true;
  std::printf("[Segment::%s] segment %u has no open channel %u\n", op, id_, channel);
  return false;
}

bool Segment::mapLayout(uint32_t messageClass, size_t segmentSize) {
  const ShmConf conf(messageClass);
  // A layout is refused if it has no channels, more than kMaxBlocks, or needs more bytes than the
  // segment holds.
  if (conf.GetBlockNum() == 0 || conf.GetBlockNum() > kMaxBlocks || conf.GetShmSize() > segmentSize) return false;
  // tableMutex_ keeps this table update and detach's clearing from interleaving.
  std::lock_guard<std::mutex> lock(tableMutex_);
  conf_ = conf;
  blockNum_ = conf.GetBlockNum();
  state_ = reinterpret_cast<State*>(base_);
  blocks_ = reinterpret_cast<Block*>(base_ + sizeof(State));
  // The State header comes first, then blockNum_ Blocks, then one buffer per channel. Example:
  // with buffers of 1000 bytes, channel 2's buffer starts 2000 bytes after the first.
  uint8_t* first = base_ + sizeof(State) + sizeof(Block) * blockNum_;
  for (unsigned i = 0; i < blockNum_; ++i) buffers_[i] = first + i * conf.GetBlockBufSize();
  return true;
}

void Segment::detach() {
  if (base_ == nullptr) return;
  std::lock_guard<std::mutex> lock(tableMutex_);
  shmdt(base_);
  base_ = nullptr;
  state_ = nullptr;
  blocks_ = nullptr;
  // With blockNum_ 0, validChannel refuses every channel until mapLayout runs again.
  blockNum_ = 0;
  for (auto& b : buffers_) b = nullptr;
}

}  // namespace zelor::common::transport
