// Loading the drive parameters from the project files into the drive.
#include <algorithm>
#include <cstdio>

#include "tools/tramlet/json_file.h"
#include "tools/tramlet/tramlet.h"

using namespace tramlet_detail;

namespace {

constexpr const char* kStructureFile = "/project/process/auxJoint/structure.json";
constexpr const char* kPlaybackFile = "/project/settings/playback/auxJoint.json";
constexpr const char* kTeachFile = "/project/settings/teach/auxJoint.json";
constexpr const char* kStopFile = "/project/process/auxJoint/stop.json";

}  // namespace

// Loads the four parameter files in a fixed order, starting with the structure file because
// applyStructure can set maxVelocity, which the playback and teach steps then use. The first load
// or structure step that fails returns -1 before writeParams runs, so nothing is written to the
// drive, although params_ may already hold values from the steps before it. applyProfiles runs
// only after all four files have been applied. A full success writes the registers, prints the
// main values and returns 0.
int tramlet::paramInit() {
  rapidjson::Document doc;
  float maxVelocity = kDefaultMaxVelocity;
  if (!loadJsonFile(kStructureFile, "structure.json", doc)) return -1;
  if (!applyStructure(doc, params_, maxVelocity)) return -1;
  if (!loadJsonFile(kPlaybackFile, kPlaybackFile, doc)) return -1;
  applyPlayback(doc, params_, maxVelocity);
  if (!loadJsonFile(kTeachFile, kTeachFile, doc)) return -1;
  applyTeach(doc, params_, maxVelocity);
  if (!loadJsonFile(kStopFile, kStopFile, doc)) return -1;
  applyStop(doc, params_);
  applyProfiles(params_);

  writeParams();
  const DriveParams& p = params_;
  std::printf("%s:lead=%d, maxRPM=%d, SPD=%d, ACC=%d, JOGSPD=%d, JOGACC=%d, LIMP=%d, LIMN=%d\n", "paramInit",
              p.pulsesPerUnit, p.ratedSpeed, p.maxPtpSpeed, p.maxPtpAcc, p.maxJogSpeed, p.maxJogAcc, p.limitPos,
              p.limitNeg);
  return 0;
}

// Every write continues even when an earlier one fails. The lambda only prints the 1-based step
// number and the returned count, so step 3 means the first negative-limit write. Each
// writeRegister32 result is checked against 2, and the one writeRegister result against 1.
void tramlet::writeParams() {
  const DriveParams& p = params_;
  int step = 0;
  auto check = [&step](int rc, int expected) {
    ++step;
    if (rc != expected) std::printf("[%d]set init param failed,rst=%d\n", step, rc);
  };
  check(drive_->writeRegister32(reg::kRatedSpeed, p.ratedSpeed), 2);
  check(drive_->writeRegister(reg::kPolarity, p.polarity), 1);
  check(drive_->writeRegister32(reg::kLimitNeg, p.limitNeg), 2);
  check(drive_->writeRegister32(reg::kLimitPos, p.limitPos), 2);
  // The same two limits are written a second time, to the kLimitNeg2 and kLimitPos2 registers.
  check(drive_->writeRegister32(reg::kLimitNeg2, p.limitNeg), 2);
  check(drive_->writeRegister32(reg::kLimitPos2, p.limitPos), 2);

  const std::int32_t maxSpeed = std::max(p.maxPtpSpeed, p.maxJogSpeed);
  std::printf("set max speed = %d\n", maxSpeed);
  check(drive_->writeRegister32(reg::kMaxSpeed, maxSpeed), 2);

  // The stop deceleration is compared as an unsigned number.
  const auto maxAcc = static_cast<std::int32_t>(std::max(
      static_cast<std::uint32_t>(std::max(p.maxPtpAcc, p.maxJogAcc)), static_cast<std::uint32_t>(p.stopDecel)));
  // The inner max is signed and the outer one unsigned. Example: a PTP acc of 500, a jog acc of
  // 300 and a stop decel of 800 give max(500, 300) = 500, then max(500, 800) = 800, which is
  // written to kMaxAcc.
  std::printf("set max acc = %d\n", maxAcc);
  check(drive_->writeRegister32(reg::kMaxAcc, maxAcc), 2);
  check(drive_->writeRegister32(reg::kStopDecel, p.stopDecel), 2);
}
