/*
 * Checks the parsed JSON body of each function-settings file against the member types and integer
 * ranges its readers need. Each check returns a short text naming the first fault it finds, or an
 * empty string when the body fits. Every public check first requires an object, then runs its
 * member checks in a fixed order and stops at the first fault, so only one problem is reported.
 * Shared helpers do the work: intFault tests one value against an inclusive IntRange, numbersFault
 * tests a named group of such numbers, and triggerFault and holdFault cover the optional trigger
 * mode and the Modbus hold section.
 */
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_shape.h"

#include <cstdint>
#include <string_view>

#include "lib/common/ipc/digital_images.h"
#include "modules/remote_control/capture_channel.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "utils/json/function_settings.h"
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_needs.h"

namespace fs = function_settings;

namespace {

// Both bounds are allowed, since intFault refuses only values below min or above max.
struct IntRange {
  std::int64_t min;
  std::int64_t max;
};

// Digital inputs 1..1000 and outputs 1..999 of the kernel's images, 0 = not used.
constexpr IntRange kInputPins{0, kDigitalImageSize};
constexpr IntRange kOutputPins{0, kDigitalImageSize - 1};
// Coil and discrete-input indexes of the slave's tables, -1 = not used.
constexpr IntRange kTableIndexes{-1, static_cast<std::int64_t>(robot_map::kTableEntries) - 1};
// The holding register that selects the Modbus project, -1 = none.
constexpr IntRange kProjectRegister{-1, static_cast<std::int64_t>(robot_map::kTableEntries) - 1};
// Any value from CaptureNone to CaptureVal, both included, passes.
constexpr IntRange kTriggerModes{CaptureNone, CaptureVal};
// The local safety inputs 1..64, 0 = not used.
constexpr IntRange kSafetyInputs{0, kernel_images::kLocalPoints};

// A non-integer such as 2.5 or "3" fails before the range test. For example, with kTableIndexes a
// value of -2 gives "<name> is outside -1..<last index>".
std::string intFault(const rapidjson::Value& v, std::string_view name, IntRange range) {
  if (!v.IsInt64()) return std::string(name) + " is not an integer";
  const std::int64_t n = v.GetInt64();
  if (n < range.min || n > range.max) {
    return std::string(name) + " is outside " + std::to_string(range.min) + ".." + std::to_string(range.max);
  }
  return {};
}

// An object whose listed members, where present, are integers in range.
template <std::size_t N>
std::string numbersFault(const rapidjson::Value& doc, const char* group, const char* const (&keys)[N],
                         IntRange range, bool required) {
  const auto it = doc.FindMember(group);
  // A missing group is a fault only when required is set, so an absent optional group passes.
  if (it == doc.MemberEnd()) return required ? std::string(group) + " is missing" : std::string();
  if (!it->value.IsObject()) return std::string(group) + " is not an object";
  for (const char* key : keys) {
    const auto m = it->value.FindMember(key);
    // An absent key is skipped, so an empty group object passes. Members not listed in keys are
    // never looked at.
    if (m == it->value.MemberEnd()) continue;
    // The fault names the member as group.key, for example "in.<key>".
    std::string fault = intFault(m->value, std::string(group) + "." + key, range);
    if (!fault.empty()) return fault;
  }
  return {};
}

std::string triggerFault(const rapidjson::Value& doc) {
  const auto it = doc.FindMember(fs::kTriggerMode);
  // The trigger mode is optional, so an absent one passes.
  return it == doc.MemberEnd() ? std::string() : intFault(it->value, fs::kTriggerMode, kTriggerModes);
}

std::string holdFault(const rapidjson::Value& hold) {
  if (!hold.IsObject()) return "hold is not an object";
  if (const auto it = hold.FindMember(fs::modbus_ctrl::kOptionProject); it != hold.MemberEnd()) {
    std::string fault = intFault(it->value, "hold.optionproject", kProjectRegister);
    if (!fault.empty()) return fault;
  }
  const auto list = hold.FindMember(fs::modbus_ctrl::kProjectList);
  if (list == hold.MemberEnd()) return {};
  if (!list->value.IsArray()) return "hold.projectlist is not an array";
  // An empty list passes. Each entry needs both members, and the first entry that breaks this ends
  // the check.
  for (const rapidjson::Value& entry : list->value.GetArray()) {
    if (!entry.IsObject()) return "a hold.projectlist entry is not an object";
    const auto value = entry.FindMember(fs::modbus_ctrl::kProjectValue);
    const auto name = entry.FindMember(fs::modbus_ctrl::kProjectName);
    // IsInt accepts only values that fit in an int, which is narrower than the IsInt64 used
    // elsewhere. The value is checked for type only, not for range.
    if (value == entry.MemberEnd() || !value->value.IsInt()) return "a hold.projectlist value is not an integer";
    if (name == entry.MemberEnd() || !name->value.IsString()) return "a hold.projectlist name is not a text";
  }
  return {};
}

}  // namespace

std::string remoteControlShapeFault(const rapidjson::Value& doc) {
  if (!doc.IsObject()) return "not an object";
  const auto name = doc.FindMember(fs::remote_control::kName);
  if (name == doc.MemberEnd() || !name->value.IsString()) return "name is not a text";
  // The length must be strictly below kRemoteProjectNameSize, so a name of exactly that length is
  // refused.
  if (name->value.GetStringLength() >= robot_map::kRemoteProjectNameSize) return "name is too long";
  const auto mode = doc.FindMember(fs::remote_control::kMode);
  if (mode == doc.MemberEnd() || !mode->value.IsString()) return "mode is not a text";
  const std::string_view text(mode->value.GetString(), mode->value.GetStringLength());
  // The comparison is exact and case-sensitive against each listed mode. The first match accepts
  // the body.
  for (const char* known : fs::remote_control::kModes) {
    if (text == known) return {};
  }
  return "mode is not one of tp, io, modbus, tcp";
}

std::string ioCtrlShapeFault(const rapidjson::Value& doc) {
  if (!doc.IsObject()) return "not an object";
  // Both "in" and "out" are required and are checked in that order before the trigger mode.
  std::string fault = numbersFault(doc, fs::io_ctrl::kIn, fs::kInputKeys, kInputPins, true);
  if (fault.empty()) fault = numbersFault(doc, fs::io_ctrl::kOut, fs::kOutputKeys, kOutputPins, true);
  if (fault.empty()) fault = triggerFault(doc);
  return fault;
}

std::string modbusCtrlShapeFault(const rapidjson::Value& doc) {
  if (!doc.IsObject()) return "not an object";
  const auto hold = doc.FindMember(fs::modbus_ctrl::kHold);
  // Only presence is tested here. The contents of whichever members are present are checked below.
  if (hold == doc.MemberEnd() && !doc.HasMember(fs::modbus_ctrl::kCoils) && !doc.HasMember(fs::modbus_ctrl::kInBits)) {
    return "none of hold, coils and inBits";
  }
  std::string fault = hold == doc.MemberEnd() ? std::string() : holdFault(hold->value);
  // Coils use the input keys and inBits use the output keys. Both are optional and both are held
  // to the slave table's index range.
  if (fault.empty()) fault = numbersFault(doc, fs::modbus_ctrl::kCoils, fs::kInputKeys, kTableIndexes, false);
  if (fault.empty()) fault = numbersFault(doc, fs::modbus_ctrl::kInBits, fs::kOutputKeys, kTableIndexes, false);
  if (fault.empty()) fault = triggerFault(doc);
  return fault;
}

std::string safeSignalShapeFault(const rapidjson::Value& doc) {
  if (!doc.IsObject()) return "not an object";
  return numbersFault(doc, fs::safe_signal::kIn, fs::safe_signal::kInputKeys, kSafetyInputs, true);
}
