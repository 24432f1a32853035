// The data sub-process's side of the motion routes' needs (motion_needs.h).
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/subProcess/data/alarm_words.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {
using alarm_words::kAuxAlarm;
using alarm_words::kAuxFaultBit;
using alarm_words::kJoints;
using alarm_words::loadWord;
}  // namespace

// Returns 1 at the first alarm found and 0 when there is none. Sources are checked in order: the
// sub-process's own alarm set, then the kernel's alarm bits, then each joint's servo code. The
// alarm found is reported through setCollisionAlarm together with the collision mask, and 0 clears
// it. The mutex serializes calls, which share the last-seen alarm bytes and servo codes.
int DataSubProcess::getAlarmStatus() {
  std::lock_guard<std::mutex> serial(alarmStatusMutex_);
  AxesGroupRef* record = robotData_.load();
  // Without the robot record nothing is read and no alarm is reported.
  if (record == nullptr) return 0;
  if (subProcessFactory().getInterface(CORE) == nullptr) {
    DATA_LOG(kError, "getAlarmStatus is Error");
    return 0;
  }

  if (jsonReader.extAxis.auxJoint) {
    if (Packet* reply = alloc_GetExterAxisCmd(stTramletCmd{AuxAxisStatus::kQuery, {0}, 0}, 0)) {
      setAuxStatus(AuxAxisStatus::parse(*reply).status);
      freePluginPacket(reply);
    }
    // The fault bit is tested on the stored status, so an earlier fault still counts when the
    // query gets no reply this time.
    if ((auxStatus_.load() & kAuxFaultBit) != 0) setAlarm(kAuxAlarm);
  }

  const std::uint32_t mask = loadWord(record->m_CollisionWord);
  // The collision reaction runs on every call that has a record and a core, before any alarm
  // source is checked.
  reactToCollision(mask);

  const std::set<int> own = getAlarmSet();
  if (!own.empty()) {
    // The set is ordered, so begin() is its smallest id.
    setCollisionAlarm(mask, *own.begin());
    return 1;
  }

  std::uint8_t bytes[kernel_images::kAlarmBytes];
  kernel_images::alarms(bytes);
  int lowest = -1;
  for (int b = 0; b < kernel_images::kAlarmBytes; ++b) {
    // XOR with the previous snapshot marks the changed bits, and these are used only for logging.
    // The lowest set bit is chosen whether it changed or not; for example, byte 1 equal to 0x04
    // gives id 8*1+2 = 10.
    const std::uint8_t changed = bytes[b] ^ lastAlgsAlarms_[b];
    for (int l = 0; l < 8; ++l) {
      const int id = 8 * b + l;
      if ((changed >> l) & 1) {
        if ((bytes[b] >> l) & 1) {
          DATA_LOG(kInfo, "GET algs ALARMS: alarm ID: {}", id);
        } else {
          DATA_LOG(kInfo, "Clear algs ALARMS: alarm ID: {}", id);
        }
      }
      if (lowest < 0 && ((bytes[b] >> l) & 1)) lowest = id;
    }
  }
  // The snapshot is updated before any return below, so each change is logged once.
  std::memcpy(lastAlgsAlarms_, bytes, sizeof bytes);
  if (lowest >= 0) {
    setCollisionAlarm(mask, lowest);
    return 1;
  }

  for (int j = 0; j < kJoints; ++j) {
    const std::uint32_t word = loadWord(record->m_Joints[j].m_ErrorCode);
    // The stored code is updated on a change, so each raise and each clear of a joint's code is
    // logged once.
    if (word != lastServoError_[j]) {
      lastServoError_[j] = word;
      if (word != 0) {
        DATA_LOG(kInfo, "GET Servo[{}] ALARMS:raw alarm:%04d", j + 1);
        DATA_LOG(kInfo, "GET Servo[{}] ALARMS:raw alarm:{}", j + 1, word);
      } else {
        DATA_LOG(kInfo, "Clear Servo[{}] ALARMS:raw alarm:%04d", j + 1);
        DATA_LOG(kInfo, "Clear Servo[{}] ALARMS:raw alarm:{}", j + 1, word);
      }
    }
    if (word != 0) {
      // The first joint with a non-zero code wins, and its raw code is passed as the alarm id.
      setCollisionAlarm(mask, static_cast<int>(word));
      return 1;
    }
  }
  setCollisionAlarm(mask, 0);
  return 0;
}

bool DataSubProcess::loopRunning() const { return loopRun_.load(); }

bool DataSubProcess::traceBusy() const { return traceBusy_.load(); }

void DataSubProcess::setTraceBusy(bool on) { traceBusy_ = on; }

void DataSubProcess::startTraceThread(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(traceMutex_);
  // The previous run's thread is joined first, so this call blocks until that thread ends;
  // assigning to a joinable std::thread would call std::terminate. The mutex keeps two starts from
  // racing on traceThread_.
  if (traceThread_.joinable()) traceThread_.join();
  traceThread_ = std::thread(std::move(body));
}
