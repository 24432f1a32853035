/*
 * Reads a waiting servo or payload request from the shared request memory and applies it either to
 * the driver-set choice or to the load record. It also turns the load into a drive load level.
 */
#include "svr/quillon/subProcess/data/duties/servo_payload_request.h"

#include <cmath>

namespace servo_payload {

Request read(const zelor::common::ipc::PayloadRequest& record) {
  return Request{record.servoParamIndex, record.inertiaX, record.inertiaY, record.inertiaZ, record.payload};
}

std::optional<Request> waiting(const void* memory) {
  if (!zelor::common::ipc::payloadRequestWaiting(memory)) return std::nullopt;
  return read(zelor::common::ipc::readPayloadRequest(memory));
}

bool finish(void* memory) { return zelor::common::ipc::clearPayloadRequest(memory); }

Outcome apply(const Request& request, int& userDriverSet, st_loadParams& load, std::string& why) {
  if (request.index >= 1 && request.index <= 5) {
    userDriverSet = request.index;
    return Outcome::Servo;
  }
  if (request.index != 0) {
    why = "unknown servo parameter set index";
    return Outcome::Refused;
  }
  // Non-finite values are refused before the range check, because NaN fails both comparisons and
  // would otherwise pass as in range.
  if (!std::isfinite(request.value8) || !std::isfinite(request.value12) || !std::isfinite(request.value16) ||
      !std::isfinite(request.mass)) {
    why = "payload value is not a number";
    return Outcome::Refused;
  }
  if (request.mass < 0.0f || request.mass > kMaxMass) {
    why = "payload mass out of range 0..20 kg";
    return Outcome::Refused;
  }
  load.loadValue = request.mass;
  load.inertiaX = request.value8;
  load.inertiaY = request.value12;
  return Outcome::Payload;
}

int loadLevel(int manualLevel, const st_loadParams& load, int projectType, int current, float* value) {
  if (value != nullptr) *value = 0.0f;
  if (manualLevel != 0) return manualLevel;
  const float r = std::sqrt(load.inertiaX * load.inertiaX + load.inertiaY * load.inertiaY);
  // For example, mass 2 at x 3, y 4 gives r = 5 and v = 2*25 + 2*0.5*400 = 450. For type 1 or 2, v
  // passes the steps 50, 100, 150 and 325 but not 500, which gives level 5.
  const float v = load.loadValue * r * r + load.loadValue * 0.5f * 400.0f;
  if (value != nullptr) *value = v;
  if (projectType == 3) return 1;
  if (projectType != 1 && projectType != 2) return current;
  static constexpr float kSteps[] = {50.0f, 100.0f, 150.0f, 325.0f, 500.0f, 675.0f, 850.0f, 1025.0f, 1200.0f};
  const int maxLevel = projectType == 2 ? 6 : 10;
  int level = 1;
  for (float step : kSteps) {
    // Each step reached raises the level by one until maxLevel. A v under 50 stays at 1, and a v
    // of 1200 or more reaches 10 for type 1 and 6 for type 2.
    if (level >= maxLevel || v < step) break;
    ++level;
  }
  return level;
}

}  // namespace servo_payload
