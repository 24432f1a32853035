/*
 * Turns four parsed JSON parameter documents (structure, playback, teach and stop) into drive
 * register values held in a DriveParams. convertParams runs the steps in a fixed order.
 * applyStructure derives pulses per unit and the velocity cap from the encoder bits, rated speed
 * and gearbox. The playback, teach and stop steps then scale their velocities and accelerations by
 * that pulses-per-unit value, and applyProfiles seeds the working profile from the maxima. A
 * missing or mistyped key leaves that field of p as it was; only a bad auxJoint or type rejects
 * the whole set. Every derived value is truncated and saturated to int32.
 */
#include "tools/tramlet/drive_params.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tools/tramlet/int32_saturate.h"

namespace tramlet_detail {

namespace {

using rapidjson::Value;

// Null when obj is not an object or has no such key. The helpers below build on this, so a missing
// or mistyped level at any depth gives nullptr or nullopt instead of a failed rapidjson type
// assertion.
const Value* member(const Value& obj, const char* key) {
  if (!obj.IsObject()) return nullptr;
  const auto it = obj.FindMember(key);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

const Value* objectMember(const Value& obj, const char* key) {
  const Value* v = member(obj, key);
  return v != nullptr && v->IsObject() ? v : nullptr;
}

// Element 0 of a non-empty array under key.
const Value* firstOf(const Value& obj, const char* key) {
  const Value* v = member(obj, key);
  if (v == nullptr || !v->IsArray() || v->Empty()) return nullptr;
  return &(*v)[0];
}

// Any JSON number is accepted, integers included, and read as a double.
std::optional<double> number(const Value* v) {
  if (v == nullptr || !v->IsNumber()) return std::nullopt;
  return v->GetDouble();
}

std::optional<std::int64_t> integer(const Value* v) {
  if (v == nullptr || !v->IsInt64()) return std::nullopt;
  return v->GetInt64();
}

std::optional<double> firstNumber(const Value& doc, const char* key) { return number(firstOf(doc, key)); }

// Speed maximum: trunc(float(ppu) * min(float(velocity), maximum)), single precision.
std::int32_t speedLimit(std::int32_t ppu, double velocity, float maxVelocity) {
  // The clamp and the product are done in float. For example ppu 1000, velocity 0.5 and cap 2.0
  // give 500.
  const float v = std::min(static_cast<float>(velocity), maxVelocity);
  return saturateInt32(std::trunc(static_cast<float>(ppu) * v));
}

// Unlike speedLimit, this has no cap and is computed in double.
std::int32_t accelLimit(std::int32_t ppu, double acceleration) {
  return saturateInt32(std::trunc(acceleration * static_cast<double>(ppu)));
}

}  // namespace

bool applyStructure(const Value& doc, DriveParams& p, float& maxVelocity) {
  // Reset before any check, so the caller holds the default even when the structure is refused.
  maxVelocity = kDefaultMaxVelocity;
  const auto aux = integer(member(doc, "auxJoint"));
  // auxJoint must be an integer of at least 1; its value is not used further here.
  if (!aux || *aux < 1) return false;
  const auto type = integer(firstOf(doc, "type"));
  if (!type || (*type != 0 && *type != 1)) return false;
  // Type 0 is treated as rotary, scaled per degree (the /360); type 1 is scaled per unit of
  // travel.
  const bool rotary = *type == 0;

  const Value* motor0 = firstOf(doc, "motors");
  if (motor0 != nullptr && motor0->IsObject()) {
    int bitNum = kDefaultBitNum;
    if (const Value* enc = objectMember(*motor0, "encoder")) {
      const auto bits = integer(member(*enc, "bitNum"));
      // Bounded to 0..30 so that 1 << bitNum fits int32. Outside that range the default is kept.
      if (bits && *bits >= 0 && *bits <= 30) bitNum = static_cast<int>(*bits);
    }
    if (const Value* motor = objectMember(*motor0, "motor")) {
      const Value* rated = member(*motor, "rated");
      // ratedSpeed keeps its prior value unless rated is an int.
      if (rated != nullptr && rated->IsInt()) p.ratedSpeed = rated->GetInt();
      const Value* inverted = member(*motor, "inverted");
      // Polarity is reset to 0 whenever a motor object is present, and set only by a boolean true.
      p.polarity = inverted != nullptr && inverted->IsBool() && inverted->GetBool() ? kPolarityInverted : 0;
    }
    if (const Value* gear = objectMember(*motor0, "gearBox")) {
      const auto num = number(member(*gear, "num"));
      const auto den = number(member(*gear, "den"));
      // A zero or non-finite ratio skips the whole gearbox step, leaving pulsesPerUnit and
      // maxVelocity unchanged.
      if (num && den && std::isfinite(*num) && std::isfinite(*den) && *num != 0.0 && *den != 0.0) {
        const double pulsesPerRev = static_cast<double>(static_cast<std::int32_t>(1) << bitNum);
        const double rated = p.ratedSpeed;
        if (rotary) {
          // With bitNum 17 (131072 pulses per rev), den 10 and num 1, this is trunc(131072 * 10 /
          // 1 / 360) = 3640 pulses per degree. A rated speed of 3000 rpm then gives a cap of 3000
          // * 360 / 60 / 10 = 1800.
          p.pulsesPerUnit = saturateInt32(std::trunc(pulsesPerRev * *den / *num / 360.0));
          maxVelocity = static_cast<float>(rated * 360.0 / 60.0 * *num / *den);
        } else {
          p.pulsesPerUnit = saturateInt32(std::trunc(pulsesPerRev * *den / *num));
          maxVelocity = static_cast<float>(rated / 60.0 * *num / *den);
        }
      }
    }
  }

  // The first element of limits must itself be an array of [negative, positive]. Both are scaled
  // by the pulsesPerUnit derived above, so this step must follow the gearbox step.
  if (const Value* limits = firstOf(doc, "limits"); limits != nullptr && limits->IsArray()) {
    const double ppu = p.pulsesPerUnit;
    if (limits->Size() > 0) {
      if (const auto neg = number(&(*limits)[0])) p.limitNeg = saturateInt32(std::trunc(*neg * ppu));
    }
    if (limits->Size() > 1) {
      if (const auto pos = number(&(*limits)[1])) p.limitPos = saturateInt32(std::trunc(*pos * ppu));
    }
  }
  return true;
}

void applyPlayback(const Value& doc, DriveParams& p, float maxVelocity) {
  // Playback values set the point-to-point maxima, capped by the structure's velocity.
  if (const auto v = firstNumber(doc, "velocity")) p.maxPtpSpeed = speedLimit(p.pulsesPerUnit, *v, maxVelocity);
  if (const auto a = firstNumber(doc, "acceleration")) p.maxPtpAcc = accelLimit(p.pulsesPerUnit, *a);
}

void applyTeach(const Value& doc, DriveParams& p, float maxVelocity) {
  if (const auto v = firstNumber(doc, "velocity")) p.maxJogSpeed = speedLimit(p.pulsesPerUnit, *v, maxVelocity);
  if (const auto a = firstNumber(doc, "acceleration")) p.maxJogAcc = accelLimit(p.pulsesPerUnit, *a);
}

void applyStop(const Value& doc, DriveParams& p) {
  if (const auto a = firstNumber(doc, "acceleration")) {
    // Computed in single precision, with no velocity cap.
    p.stopDecel = saturateInt32(std::trunc(static_cast<float>(p.pulsesPerUnit) * static_cast<float>(*a)));
  }
}

// The working profile starts at the full maxima; later rate and ratio commands scale down from
// these maxima.
void applyProfiles(DriveParams& p) {
  p.jogSpeed = p.maxJogSpeed;
  p.jogAcc = p.maxJogAcc;
  p.ptpSpeed = p.maxPtpSpeed;
  p.ptpAcc = p.maxPtpAcc;
}

// On -1, p is untouched, because applyStructure refuses before its first write to p.
int convertParams(const Value& structure, const Value& playback, const Value& teach, const Value& stop,
                  DriveParams& p) {
  float maxVelocity = kDefaultMaxVelocity;
  if (!applyStructure(structure, p, maxVelocity)) return -1;
  applyPlayback(playback, p, maxVelocity);
  applyTeach(teach, p, maxVelocity);
  applyStop(stop, p);
  applyProfiles(p);
  return 0;
}

}  // namespace tramlet_detail
