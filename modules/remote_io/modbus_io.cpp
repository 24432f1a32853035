/*
 * Bridges router channels and Modbus TCP slaves. Start loads the slave list, makes one master and
 * mailbox per slave, and connects each. It then starts a thread per slave, a sync thread and a
 * work thread. Each slave thread reads discrete inputs every 20 ms into the shared DI image and
 * writes coil slices taken from its mailbox. The sync thread publishes the DI image every 20 ms.
 * The work thread reads DO frames, splits them into per-slave slices and periodically reconnects
 * offline slaves. Stop clears the run flags, requests stop_, closes the mailboxes and joins all
 * threads.
 */
#include "modules/remote_io/modbus_io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lib/common/router/message_router.h"
#include "install_paths.h"

namespace zelor::modules::router {

namespace {
using namespace std::chrono_literals;

constexpr int kCheckEvery = 50;
constexpr auto kReadEvery = 20ms;
// A DO frame is a 2-byte big-endian length, one byte that must be 0, then the image.
constexpr std::size_t kDoFrameBytes = 2 + 1 + ModbusIO::kImageBytes;
}  // namespace

ModbusIO* ModbusIO::Instance() {
  static ModbusIO instance;
  return &instance;
}

int ModbusIO::LoadModbusTCPConf(std::vector<ModbusTCPConf_t>& records) {
  return router::LoadModbusTCPConf(std::string(zelor::paths::kProjectDir) + "/settings/function/modbus_io_config.json",
                                   records);
}

void ModbusIO::Start() {
  // Running loops use the devices and their configuration.
  if (syncThread_.joinable() || workThread_.joinable()) return;
  count_ = LoadModbusTCPConf(confs_);
  // A count outside 1..kMaxSlaves starts nothing. A negative count from a load error prints only
  // the first line.
  if (count_ < 1 || count_ > kMaxSlaves) {
    std::puts("LoadModbusTCPConf err !!!!.");
    // An empty list is a set-up without remote I/O, not a broken file.
    if (count_ == 0) std::puts("remote I/O: modbus_io_config.json lists no Modbus TCP slave; no remote I/O is used");
    return;
  }
  std::printf(" ====== slave_number: %d ======\n", count_);
  for (int i = 0; i < count_; ++i) {
    masters_.push_back(std::make_unique<ModbusMaster>());
    mailboxes_.push_back(std::make_unique<DoSliceMailbox>());
  }
  for (int i = 0; i < count_; ++i) {
    const ModbusTCPConf_t& conf = confs_[static_cast<std::size_t>(i)];
    std::printf("====== slave[%d] ip: %s, port: %d, id: %d ======\n", i, conf.ip, conf.port, conf.id);
    Connect(i);
  }
  workRun_ = 1;
  syncRun_ = 1;
  // Reset so that pauses block again after an earlier Stop requested stop_.
  stop_.reset();
  for (int i = 0; i < count_; ++i) {
    // Undoes the close from an earlier Stop, or the new device thread would exit at once.
    mailboxes_[static_cast<std::size_t>(i)]->reopen();
    deviceThreads_.emplace_back(&ModbusIO::deviceLoop, this, i);
  }
  syncThread_ = std::thread(&ModbusIO::SyncIOLoop, this);
  workThread_ = std::thread(&ModbusIO::WorkLoop, this);
}

void ModbusIO::Stop() {
  workRun_ = 0;
  syncRun_ = 0;
  stop_.request();
  // Closing wakes device threads blocked in take; they leave once closed() reads true.
  for (auto& mailbox : mailboxes_) mailbox->close();
  if (syncThread_.joinable()) syncThread_.join();
  if (workThread_.joinable()) workThread_.join();
  for (std::thread& thread : deviceThreads_) thread.join();
  deviceThreads_.clear();
}

void ModbusIO::writeStatus(std::uint8_t status) {
  std::lock_guard<std::mutex> lock(statusMutex_);
  MessageRouter::Instance()->Write(kStatusChannel, &status, 1);
}

int ModbusIO::Connect(int slave) {
  // An out-of-range slave gives 0, and an online one gives 1 without reconnecting.
  if (slave < 0 || slave >= count_) return 0;
  ModbusMaster& master = *masters_[static_cast<std::size_t>(slave)];
  if (master.IsOnline()) return 1;
  const ModbusTCPConf_t& conf = confs_[static_cast<std::size_t>(slave)];
  std::printf("====== connect slave[%d] ip: %s, port: %d, id: %d ======\n", slave, conf.ip, conf.port, conf.id);
  const int result = master.Start(conf.ip, conf.port, conf.id) ? 1 : 0;
  // The connect result goes out as status byte 1 or 0.
  writeStatus(static_cast<std::uint8_t>(result));
  return result;
}

void ModbusIO::SyncIO(int slave) {
  ModbusMaster& master = *masters_[static_cast<std::size_t>(slave)];
  const ModbusTCPConf_t& conf = confs_[static_cast<std::size_t>(slave)];
  if (!master.IsOnline() || conf.diNumber == 0) return;
  std::uint8_t bits[kBitsPerSlave] = {};
  // A failed read marks the slave offline, and its image area keeps its previous bits.
  if (master.readInputBits(conf.diAddr, conf.diNumber, bits) < 0) {
    master.UpdateOnline(false);
    return;
  }
  std::lock_guard<std::mutex> lock(imageMutex_);
  // Slave k's bits start at byte k*kBitsPerSlave, and only diNumber bytes are replaced.
  std::memcpy(diImage_ + static_cast<std::size_t>(slave) * kBitsPerSlave, bits, conf.diNumber);
}

void ModbusIO::SyncIOLoop() {
  // The published image covers kBitsPerSlave bytes per configured slave.
  const auto bytes = static_cast<unsigned short>(kBitsPerSlave * static_cast<std::size_t>(count_));
  std::uint8_t image[kImageBytes];
  while (syncRun_) {
    {
      std::lock_guard<std::mutex> lock(imageMutex_);
      // The image is copied under the lock, so the router write runs without holding it.
      std::memcpy(image, diImage_, bytes);
    }
    MessageRouter::Instance()->Write(kDiChannel, image, bytes);
    // The loop ends when syncRun_ is cleared or stop_.pause returns false.
    if (!stop_.pause(kReadEvery)) break;
  }
}

void ModbusIO::deviceLoop(int slave) {
  DoSliceMailbox& mailbox = *mailboxes_[static_cast<std::size_t>(slave)];
  DoSliceMailbox::Slice slice{};
  auto nextRead = std::chrono::steady_clock::now();
  while (!mailbox.closed()) {
    // Reads run when due, and take then waits only until the next read. Coil slices are written as
    // soon as they are posted, while reads keep a 20 ms pace.
    if (std::chrono::steady_clock::now() >= nextRead) {
      SyncIO(slave);
      nextRead = std::chrono::steady_clock::now() + kReadEvery;
    }
    if (mailbox.take(nextRead, slice)) writeCoils(slave, slice);
  }
}

void ModbusIO::writeCoils(int slave, const DoSliceMailbox::Slice& slice) {
  const ModbusTCPConf_t& conf = confs_[static_cast<std::size_t>(slave)];
  ModbusMaster& master = *masters_[static_cast<std::size_t>(slave)];
  std::uint8_t area[kImageBytes] = {};
  // The slice is copied into a zeroed buffer of kImageBytes, and doNumber coils are written from
  // its start.
  std::memcpy(area, slice.data(), slice.size());
  if (master.writeCoils(conf.doAddr, conf.doNumber, area) < 0) {
    master.UpdateOnline(false);
    // A failed write marks the slave offline and publishes status 0.
    writeStatus(0);
  }
}

int ModbusIO::CheckOnline() {
  int offline = 0;
  for (int i = 0; i < count_; ++i) {
    ModbusMaster& master = *masters_[static_cast<std::size_t>(i)];
    if (master.IsOnline()) continue;
    std::printf("slave [%d] is not online!!!, reconnect ......\n", i);
    Connect(i);
    if (master.IsOnline()) {
      writeStatus(1);
    } else {
      ++offline;
    }
  }
  // Returns 0 only when every slave is still offline after a reconnect attempt.
  if (offline == count_) {
    std::puts("!!! ALL SLAVE IS OFFLINE !!!");
    return 0;
  }
  return 1;
}

void ModbusIO::WorkLoop() {
  std::uint64_t pass = 0;
  bool recheck = false;
  std::uint8_t frame[kDoFrameBytes];
  while (workRun_) {
    ++pass;
    // Slaves are checked on passes 51, 101, 151 and so on. After an all-offline result, they are
    // checked every pass, with a 5 s pause between checks.
    if (recheck || (pass > 1 && pass % kCheckEvery == 1)) {
      recheck = CheckOnline() == 0;
      if (recheck) {
        if (!stop_.pause(5s)) break;
        continue;
      }
    }
    const int got = MessageRouter::Instance()->ReadNoBlock(kDoChannel, frame, sizeof frame);
    if (got > 2) {
      // The length counts the zero byte plus the image. For example, a frame of 3+N bytes with
      // length N+1 passes N image bytes. Frames that are short, overlong or have a nonzero third
      // byte are dropped.
      const int length = (frame[0] << 8 | frame[1]);
      if (length >= 1 && length + 2 <= got && frame[2] == 0) HandleDO(frame + 3, length - 1);
    }
    if (!stop_.pause(10ms)) break;
  }
}

void ModbusIO::HandleDO(const std::uint8_t* image, int length) {
  // Slave k gets bytes from k*kBitsPerSlave, so the last slave covered may get a short slice
  // padded with zeros. Slaves with no DO are skipped.
  for (int k = 0; kBitsPerSlave * k < length && k < count_; ++k) {
    if (confs_[static_cast<std::size_t>(k)].doNumber == 0) continue;
    DoSliceMailbox::Slice slice{};
    const int offset = kBitsPerSlave * k;
    std::memcpy(slice.data(), image + offset, static_cast<std::size_t>(std::min<int>(kBitsPerSlave, length - offset)));
    mailboxes_[static_cast<std::size_t>(k)]->post(slice);
  }
}

}  // namespace zelor::modules::router
