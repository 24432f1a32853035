// Text commands that need the data sub-process: alarms, collision, payload
// and brakes.
#include <json/value.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/exchange/tcp_control.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "utils/json/parameter_globals.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

constexpr int kJoints = 4;
constexpr int kCollisionAlarm = -2;
constexpr std::uint32_t kAuxQuery = 14;
constexpr std::uint16_t kAuxWordBit = 1u << 2;
constexpr int kAuxAlarmBase = 20480;
constexpr int kAuxStatusBits = 8;
constexpr int kMaxLoadNumbers = 4;
constexpr double kMaxMass = 20.0;

std::uint32_t loadWord(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w).load(std::memory_order_relaxed); }
void storeWord(std::uint32_t& w, std::uint32_t v) {
  std::atomic_ref<std::uint32_t>(w).store(v, std::memory_order_relaxed);
}

// The host's record, or null before the first monitor call.
AxesGroupRef* robotRecord(DataSubProcess* data) { return data != nullptr ? data->robotData() : nullptr; }

// The comma-separated pieces of an argument list, empty ones skipped.
std::vector<std::string> pieces(const std::string& arguments) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= arguments.size()) {
    std::size_t end = arguments.find(',', at);
    if (end == std::string::npos) end = arguments.size();
    if (end > at) out.push_back(arguments.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool onlySpaces(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// A piece that is one number and nothing else.
bool wholeDouble(const std::string& piece, double& value) {
  char* end = nullptr;
  value = std::strtod(piece.c_str(), &end);
  return end != piece.c_str() && onlySpaces(end);
}

bool wholeInt(const std::string& piece, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(piece.c_str(), &end, 10);
  return end != piece.c_str() && errno == 0 && onlySpaces(end);
}

// The auxiliary axis's code and status bits (sub-command 14).
struct AuxStatus {
  std::uint16_t code = 0;
  std::uint16_t bits = 0;
};

// Nothing when the kernel did not answer.
std::optional<AuxStatus> queryAuxAxis(DataSubProcess& data) {
  AuxStatus status;
  Packet* reply = data.alloc_GetExterAxisCmd(stTramletCmd{kAuxQuery, {0}, 0}, 0);
  if (reply == nullptr) {
    std::printf("[GetErrorID] alloc_GetExterAxisCmd() error\n");
    return std::nullopt;
  }
  const int params = reply->paramBytes();
  std::uint32_t word = 0;
  if (params >= 2) std::memcpy(&status.code, reply->params, 2);
  if (params >= 4) std::memcpy(&status.bits, reply->params + 2, 2);
  if (params >= 8) std::memcpy(&word, reply->params + 4, 4);
  if (word != 0) status.bits |= kAuxWordBit;
  data.freePluginPacket(reply);
  return status;
}

bool listed(const Json::Value& list, int id) {
  for (const Json::Value& v : list) {
    if (v.isInt() && v.asInt() == id) return true;
  }
  return false;
}

// The payload and, with four numbers, the inertia: "0", "-1" for a malformed
// list, "-2" for a value out of range.
//
// Each handler assigns its reply once: GCC 12 at -O3 sees a second
// assignment of a literal to the same string as a possibly overlapping copy
// (-Wrestrict), which it is not.
const char* setLoad(const std::string& arguments) {
  double numbers[kMaxLoadNumbers] = {};
  int count = 0;
  bool finite = true;
  for (const std::string& piece : pieces(arguments)) {
    double value = 0.0;
    if (count == kMaxLoadNumbers || !wholeDouble(piece, value)) return "-1";
    // NaN passes every range check, and the kernel reads the record each cycle.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) finite = false;
    numbers[count++] = value;
  }
  if (count != 1 && count != kMaxLoadNumbers) return "-1";
  if (!finite || numbers[0] < 0.0 || numbers[0] > kMaxMass) return "-2";
  setLoadParam(&st_loadParams::loadValue, static_cast<float>(numbers[0]));
  if (count == kMaxLoadNumbers) {
    setLoadParam(&st_loadParams::inertiaX, static_cast<float>(numbers[1]));
    setLoadParam(&st_loadParams::inertiaY, static_cast<float>(numbers[2]));
    setLoadParam(&st_loadParams::inertiaZ, static_cast<float>(numbers[3]));
  }
  return "0";
}

// "joint,state": releases (1) or holds the brake of a disabled robot's
// joint; "0", else "-1".
const char* setBrake(const std::string& arguments) {
  const std::vector<std::string> parts = pieces(arguments);
  long joint = -1;
  long state = 0;
  if (parts.size() != 2 || !wholeInt(parts[0], joint) || !wholeInt(parts[1], state)) return "-1";
  if (joint < 0 || joint >= kJoints) return "-1";
  AxesGroupRef* record = robotRecord(dataSubProcess());
  if (record == nullptr || robotMap::instance().loadWord(robot_map::kIsDisabled) == 0) return "-1";
  const std::uint32_t word = state == 1 ? 1 : 0;
  storeWord(record->m_Joints[joint].m_ControlWord, word);
  std::printf("[handle_remote_control_BrakeControl] set joint %d brakestatus to %d \n", static_cast<int>(joint),
              static_cast<int>(word));
  return "0";
}

}  // namespace

void tcpControl::handle_remote_control_GetErrorID(std::string&, std::string& reply) {
  DataSubProcess* data = dataSubProcess();
  AxesGroupRef* record = robotRecord(data);

  Json::Value controller(Json::arrayValue);
  const bool collision = record != nullptr && loadWord(record->m_CollisionWord) != 0;
  if (collision) controller.append(kCollisionAlarm);
  int first = 0;
  bool haveFirst = false;
  auto add = [&](int id) {
    controller.append(id);
    if (!haveFirst) {
      first = id;
      haveFirst = true;
    }
  };
  if (CoreSubProcess::IsInMainLoop.load() == 1) {
    std::uint8_t bytes[kernel_images::kAlarmBytes];
    kernel_images::alarms(bytes);
    for (int k = 0; k < kernel_images::kAlarmBytes; ++k) {
      for (int j = 0; j < 8; ++j) {
        if ((bytes[k] >> j) & 1) add(8 * k + j);
      }
    }
  }
  if (data != nullptr) {
    for (int id : data->getAlarmSet()) add(id);
  }

  Json::Value aux(Json::arrayValue);
  if (data != nullptr && data->jsonReader.extAxis.auxJoint) {
    AuxStatus status;
    if (const std::optional<AuxStatus> read = queryAuxAxis(*data)) {
      status = *read;
      data->setAuxStatus(status.bits);
    }
    // As it counts for the alarms (a clear the driver has not shown yet
    // holds its bits back).
    status.bits = static_cast<std::uint16_t>(data->auxStatus());
    // The axis's fault is in the own set too once noted: listed once.
    for (int k = 0; k < kAuxStatusBits; ++k) {
      if (((status.bits >> k) & 1) != 0 && !listed(controller, kAuxAlarmBase + k)) {
        controller.append(kAuxAlarmBase + k);
      }
    }
    if (status.code != 0) {
      aux.append(status.code);
    } else if (status.bits != 0) {
      aux = Json::Value(Json::nullValue);
    }
  }

  Json::Value root(Json::arrayValue);
  root.append(controller);
  for (int j = 0; j < kJoints; ++j) {
    Json::Value servo(Json::arrayValue);
    const std::uint32_t error = record != nullptr ? loadWord(record->m_Joints[j].m_ErrorCode) : 0;
    if (error != 0) servo.append(Json::UInt(error));
    root.append(servo);
  }
  root.append(aux);
  reply = root.toStyledString();
  RobotStates::Instance().SetAlarm(static_cast<std::uint16_t>(collision || !haveFirst ? 0 : first));
}

void tcpControl::handle_remote_control_ClearCollision(std::string&, std::string& reply) {
  std::printf("[%s] enter ... \n", __func__);
  std::uint32_t previous = 0;
  if (AxesGroupRef* record = robotRecord(dataSubProcess())) {
    previous = std::atomic_ref<std::uint32_t>(record->m_CollisionWord).exchange(0);
  }
  reply = "ClearCollision()";
  std::printf("%s: line:%d first_value:%d\n", __func__, __LINE__, static_cast<int>(previous));
  RobotStates::Instance().SetAlarm(0);
}

void tcpControl::handle_remote_control_SetLoad(std::string& arguments, std::string& reply) {
  std::printf("[%s] enter ... \n", __func__);
  reply = setLoad(arguments);
}

void tcpControl::handle_remote_control_BrakeControl(std::string& arguments, std::string& reply) {
  std::printf("[%s] enter ... input = %s \n", __func__, arguments.c_str());
  reply = setBrake(arguments);
}
