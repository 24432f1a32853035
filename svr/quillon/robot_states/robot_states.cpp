/*
 * Holds the snapshot that the host's entry points feed: I/O images, input simulation, protected
 * inputs, the PLC status record and E-stop decelerations. Simulation mode and value bytes are
 * written by routes and read on the host cycle through relaxed atomic_ref accesses. UpdateStatus
 * notes the mode word on the cycle and ServiceModeFiles does the file work later. Once this
 * process has created the TP-mode file, flagFileCount_ stops both.
 */
#include "svr/quillon/robot_states/robot_states.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/protocol/plc_status_record.h"
#include "install_paths.h"
#include "utils/json/json_project_reader.h"

namespace {

bool validIndex(int index) { return index >= 0 && index < RobotStates::kImageSize; }

}  // namespace

RobotStates& RobotStates::Instance() {
  // Never destroyed: threads that outlive static destruction may read it.
  static RobotStates* states = new RobotStates();
  return *states;
}

RobotStates::RobotStates() = default;

// Called by start before a new thread runs. eStopLoaded_ is 1 only when the project's maximum
// E-stop values loaded.
void RobotStates::Init() {
  alarmCode_ = 0;
  std::memset(in_, 0, sizeof in_);
  std::memset(out_, 0, sizeof out_);
  std::memset(simMode_, 0, sizeof simMode_);
  std::memset(simValue_, 0, sizeof simValue_);
  enableStatus_ = 0;
  runStatus_ = 0;
  errorStatus_ = 0;
  pcMode_ = 0;
  autoMode_ = 0;
  flagFileCount_ = 0;
  std::memset(eStopAcc_, 0, sizeof eStopAcc_);
  std::memset(eStopJerk_, 0, sizeof eStopJerk_);
  eStopApplied_ = 0;
  JsonProjectReader reader;
  eStopLoaded_ = reader.loadMaxEStopAccConf(eStopAcc_, eStopJerk_) != 0 ? 1 : 0;
}

// p is kept even when nothing was loaded. Only the first four joints receive the loaded
// decelerations; the jerk values are not written here.
int RobotStates::UpdateEStopAcc(AxesGroupRef* p) {
  if (p == nullptr) return 0;
  axesGroup_ = p;
  if (eStopLoaded_ == 0) return 0;
  for (int k = 0; k < 4; ++k) p->m_Joints[k].m_EStopDecel = eStopAcc_[k];
  eStopApplied_ = 1;
  return 1;
}

// Copies exactly kImageSize (64) bytes, so the source must hold that many.
void RobotStates::GetInputIOStatus(const std::uint8_t* in) {
  if (in != nullptr) std::memcpy(in_, in, sizeof in_);
}

void RobotStates::GetOutputIOStatus(const std::uint8_t* out) {
  if (out != nullptr) std::memcpy(out_, out, sizeof out_);
}

void RobotStates::HandleSimulateIOInput(std::uint8_t* in) {
  if (in == nullptr) return;
  // The routes set the simulation while the host's cycle applies it.
  for (int i = 0; i < kImageSize; ++i) {
    // A protected input keeps its real level even while its simulation mode is on.
    if (protected_[i].load(std::memory_order_relaxed) != 0) continue;
    if (std::atomic_ref<std::uint8_t>(simMode_[i]).load(std::memory_order_relaxed) != 0) {
      in[i] = std::atomic_ref<std::uint8_t>(simValue_[i]).load(std::memory_order_relaxed);
    }
  }
}

// Builds a fresh table that replaces the old one whole. Indices outside 0 to 63, such as -1, are
// skipped, duplicates are harmless, and any input not listed becomes unprotected; count 0 clears
// them all.
void RobotStates::SetProtectedInputs(const int* inputs, int count) {
  bool wanted[kImageSize] = {};
  for (int k = 0; k < count; ++k) {
    if (validIndex(inputs[k])) wanted[inputs[k]] = true;
  }
  for (int i = 0; i < kImageSize; ++i) protected_[i].store(wanted[i] ? 1 : 0, std::memory_order_relaxed);
}

void RobotStates::SetIOInputSimulate(int index, std::uint8_t mode) {
  if (validIndex(index)) std::atomic_ref<std::uint8_t>(simMode_[index]).store(mode, std::memory_order_relaxed);
}

std::uint8_t RobotStates::GetIOInputMode(int index) const {
  return validIndex(index)
             ? std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(simMode_[index])).load(std::memory_order_relaxed)
             : 0;
}

void RobotStates::SetSimulateIOInputStatus(int index, std::uint8_t value) {
  if (validIndex(index)) std::atomic_ref<std::uint8_t>(simValue_[index]).store(value, std::memory_order_relaxed);
}

// The status bytes are written back on every call. Mode handling stops once this process has
// created a TP-mode file; a mode word other than 0 or 1 is noted but changes neither pcMode_ nor
// the files.
void RobotStates::UpdateStatus(void* plcRecord) {
  if (plcRecord == nullptr) return;
  auto* record = static_cast<PlcStatusRecord*>(plcRecord);
  record->enableStatus = enableStatus_;
  record->errorStatus = errorStatus_;
  record->runStatus = runStatus_;
  if (flagFileCount_.load() > 0) return;
  const std::int32_t mode = record->modeWord;
  modeWord_.store(mode);
  if (mode == 1) {
    pcMode_ = 1;
  } else if (mode == 0) {
    pcMode_ = 0;
    // Mode 0 only marks the file work as due; ServiceModeFiles performs it.
    modeFilesDue_.store(true);
  }
}

void RobotStates::ServiceModeFiles() {
  // A mode word that left 0 since it asked no longer wants the files.
  if (!modeFilesDue_.exchange(false) || modeWord_.load() != 0 || flagFileCount_.load() > 0) return;
  checkModeFiles();
}

// Teach-pendant mode is announced by the TP-mode flag file, which this process
// creates once; PC mode leaves the files alone.
void RobotStates::checkModeFiles() {
  // The PC-mode file is removed on each check. When the TP-mode file already exists, nothing more
  // is done and the count stays as it is.
  const std::string pcFile = std::string(zelor::paths::kModeDir) + "/PCMode";
  const std::string tpFile = std::string(zelor::paths::kModeDir) + "/TPMode";
  if (access(pcFile.c_str(), F_OK) == 0) unlink(pcFile.c_str());
  if (access(tpFile.c_str(), F_OK) == 0) return;
  const int fd = open(tpFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0777);
  // The count rises only when this call created the file, which then disables the mode handling of
  // UpdateStatus and ServiceModeFiles.
  if (fd > 0) {
    ++flagFileCount_;
    close(fd);
  }
  std::printf("create TP_MODE_FLAG_FILE ,count: %u ...\n", static_cast<unsigned>(flagFileCount_.load()));
}
