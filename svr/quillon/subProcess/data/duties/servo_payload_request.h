#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/common/ipc/payload_request.h"
#include "utils/json/parameter_globals.h"

// The servo and payload requests of the request memory (common/ipc/
// payload_request.h) as the data server carries them out.
namespace servo_payload {

inline constexpr float kMaxMass = 20.0f;

struct Request {
  std::int32_t index;
  float value8;
  float value12;
  float value16;
  float mass;
};

Request read(const zelor::common::ipc::PayloadRequest& record);

// The request waiting in the memory, read after its flag; nothing when none
// waits. Writers leave a waiting record alone until finish() sets the flag
// free, once the request is carried out; finish() is false when the flag was
// no longer ready (and then leaves it).
std::optional<Request> waiting(const void* memory);
bool finish(void* memory);

enum class Outcome { Servo, Payload, Refused };

// Applies a request: index 1..5 becomes the user-chosen driver set; index 0
// puts a mass within 0..20 kg and the centre x, y (offsets 8, 12) into load,
// offset 16 is not applied; a mass out of range or a non-finite value
// refuses the payload, any other index refuses the request. why tells a
// refusal.
Outcome apply(const Request& request, int& userDriverSet, st_loadParams& load, std::string& why);

// The drive load level of driverParamCal: a non-zero manual level wins;
// otherwise value = m r^2 + m 0.5 400 with r = |(x, y)| in single precision,
// stepped by project type (2: 1..6, 1: 1..10, 3: 1, others keep current).
// value receives the computed figure (0 when the manual level won).
int loadLevel(int manualLevel, const st_loadParams& load, int projectType, int current, float* value);

}  // namespace servo_payload
