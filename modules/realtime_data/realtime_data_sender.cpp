/*
 * Drives one feedback port. init reads the chosen settings, clamps the period, (re)opens the
 * server when the port changes, and starts a timer thread that calls sendOnce once per period.
 * Each tick takes a consistent snapshot of the shared record, guarded by its validity flag and
 * time stamp. It then either packs the switched-on fields through the formatter singleton or
 * copies the whole record with its size in the first two bytes, and hands the packet to the
 * dispenser for all clients. setDataSource must come first: without a source, ticks send nothing.
 */
#include "modules/realtime_data/realtime_data_sender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "lib/common/util/json_util.h"
#include "modules/module_log.h"
#include "modules/realtime_data/realtime_data_formatter.h"

namespace zelor::modules::realTimeData {

namespace {

constexpr std::uint16_t kWholeRecordLength = sizeof(RealTimeData_t);
// At 10 ms per poll, a waiting thread logs about every three seconds, after polls 299, 599 and so
// on.
constexpr int kValidLogEvery = 300;

// The flag and stamp are fields the writer changes from another thread, so they are read as atomic
// acquire loads.
std::uint16_t loadFlag(std::uint16_t* flag) {
  return std::atomic_ref<std::uint16_t>(*flag).load(std::memory_order_acquire);
}

std::uint64_t loadTimeStamp(RealTimeData_t* record) {
  return std::atomic_ref<std::uint64_t>(record->TimeStamp).load(std::memory_order_acquire);
}

}  // namespace

std::uint16_t clampPeriod(std::int64_t cycle) {
  // For example, 0 or -5 become 4, and 70000 becomes 65535.
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(cycle, 4, 65535));
}

tcpipRealTimeDataSender::~tcpipRealTimeDataSender() { stop(); }

void tcpipRealTimeDataSender::stop() {
  // The timer stops first, so no tick can still use dispenser_ while it is reset; port_ 0 makes
  // the next init open a server again.
  timer_.stop();
  dispenser_.reset();
  port_ = 0;
}

int tcpipRealTimeDataSender::init(unsigned short port, unsigned short period, unsigned short maxConn,
                                  int bIsUseconfigFile) {
  // The timer thread formats with the switches: the new ones are read into
  // copies and installed only once it has stopped.
  bool customised = false;
  // Settings the chosen mode does not read keep their previous values.
  tcpipRealTimeDataFormater switches = switches_;
  TCPIPRealTimeDataFormater30005 config30005 = config30005_;
  std::uint16_t newPeriod = period;
  if (bIsUseconfigFile == 1) {
    initFormater(switches);
    newPeriod = clampPeriod(switches.cycle);
    customised = true;
  } else if (bIsUseconfigFile == 2) {
    initFormater30005(config30005);
    newPeriod = clampPeriod(config30005.cycle);
  }
  // Covers mode 0 as well, where the caller's period is used as given; for example, 1 becomes 4.
  newPeriod = clampPeriod(newPeriod);
  MODULE_LOG(kInfo, "function enter port:{},period:{},maxConn:{},bIsUseconfigFile :{}", port, newPeriod, maxConn,
             bIsUseconfigFile);
  timer_.stop();
  customised_ = customised;
  switches_ = switches;
  config30005_ = config30005;
  // On the same port, the server and its clients stay, and a new maxConn is not applied.
  if (port_ != port) {
    dispenser_.reset();
    dispenser_ = std::make_unique<tcpDispenser>();
    port_ = port;
    maxConn_ = maxConn;
    dispenser_->init(port, maxConn, true);
  }
  MODULE_LOG(kInfo, "period {}", newPeriod);
  const std::string threadName = "feedback" + std::to_string(port);
  // For example, port 30006 gives the thread name "feedback30006"; the lambda holds this, which
  // the destructor's stop keeps valid.
  timer_.start(newPeriod, [this] { sendOnce(this); }, threadName.c_str(), kSendPriority);
  period_ = newPeriod;
  return 0;
}

int tcpipRealTimeDataSender::initFormater(tcpipRealTimeDataFormater& switches) {
  return common::util::JsonUtil::getTcpipRealTimeConf30006(switches, true);
}

int tcpipRealTimeDataSender::initFormater30005(TCPIPRealTimeDataFormater30005& config) {
  return common::util::JsonUtil::getTcpipRealTimeConf30005(config, true);
}

bool tcpipRealTimeDataSender::waitForValidRecord() {
  std::uint16_t* flag = validFlag_.load();
  // No flag means the record has no validity protocol, so it is copied at once.
  if (flag == nullptr || loadFlag(flag) != 0) return true;
  ++validityWaits_;
  for (int polls = 0; loadFlag(flag) == 0; ++polls) {
    // A record that is never written must not hold up a stop.
    if (timer_.stopRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kValidPollMs));
    if (polls % kValidLogEvery == kValidLogEvery - 1) {
      MODULE_LOG(kInfo, " waiting for a vaild value ... {} \n", polls);
    }
  }
  return true;
}

bool tcpipRealTimeDataSender::copyRecord() {
  // The writer clears the flag, rewrites the record and sets the flag: a copy
  // is whole when the flag was set before and after it and the time stamp,
  // written early in a rewrite, did not change meanwhile.
  RealTimeData_t* source = source_.load();
  std::uint16_t* flag = validFlag_.load();
  for (;;) {
    if (!waitForValidRecord()) return false;
    std::memcpy(&snapshot_, source, sizeof snapshot_);
    std::atomic_thread_fence(std::memory_order_acquire);
    // Without a flag there is nothing to recheck, so one copy is taken as whole.
    if (flag == nullptr) return true;
    // Otherwise the copy is retried until the flag and stamp agree with it.
    if (loadFlag(flag) != 0 && loadTimeStamp(source) == snapshot_.TimeStamp) return true;
  }
}

int tcpipRealTimeDataSender::_formatter() {
  if (source_.load() == nullptr) return -1;
  return tcpipRealTimeData::Instance().formatCustomizedPackets(switches_, &snapshot_, sendBuffer_);
}

int tcpipRealTimeDataSender::formatSendBuffer() {
  if (source_.load() == nullptr) return -1;
  if (!copyRecord()) return -1;
  if (customised_) return _formatter();
  std::memcpy(sendBuffer_, &snapshot_, sizeof snapshot_);
  // The first two bytes carry the whole record's size, whatever MessageSize held in the record.
  std::memcpy(sendBuffer_, &kWholeRecordLength, sizeof kWholeRecordLength);
  return kWholeRecordLength;
}

void tcpipRealTimeDataSender::sendOnce(void* self) {
  auto* sender = static_cast<tcpipRealTimeDataSender*>(self);
  const int length = sender->formatSendBuffer();
  // -1 (no source, or a stop) and 0 are not sent, nor is any length beyond the whole record;
  // dispenser_ is null after stop.
  if (length >= 1 && length <= kWholeRecordLength && sender->dispenser_) {
    sender->dispenser_->sendMsg(reinterpret_cast<const char*>(sender->sendBuffer_),
                                static_cast<unsigned short>(length));
  }
}

}  // namespace zelor::modules::realTimeData
