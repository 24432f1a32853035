// protocol/exchange: the pendant's periodic poll. A POST applies the pendant's
// jog settings, frames, alarm acknowledgement, outputs and hardware flag;
// both POST and GET answer the robot's state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/exchange/exchange_needs.h"
#include "svr/quillon/subProcess/data/routes/exchange/exchange_reply.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/routes/frame_route_support.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;
namespace images = kernel_images;

// protoExchange waits at most this long for the exchange mutex. After that it answers false.
constexpr auto kLockWait = std::chrono::milliseconds(20);
constexpr int kJoints = ExchangeReply::kJoints;
constexpr int kCollisionAxes = ExchangeReply::kCollisionAxes;
constexpr int kLocalBytes = ExchangeReply::kLocalBytes;
// Slave s's points start at byte 100 + 100 s of the image; for example, slave 2 starts at 300. At
// most 100 points are read per slave.
constexpr int kSlaveFirstByte = 100;
constexpr int kSlaveStride = 100;
constexpr int kSlaveMaxPoints = 100;
// 13 bytes hold 104 bits, enough for 100 points.
static_assert(8 * ExchangeReply::kMaxSlaveBytes >= kSlaveMaxPoints);
// The command passed to alloc_GetExterAxisCmd to read the auxiliary position in fillReply.
constexpr std::uint32_t kAuxPosition = 13;
// Auxiliary status bit l is listed as alarm number kAuxAlarmBase + l.
constexpr int kAuxAlarmBase = 20480;
constexpr int kCoordinateJoint = 1;
constexpr int kCoordinateCartesian = 4;
constexpr int kJog = 1;
constexpr int kStep = 2;

// Every POST body must carry each of these members, not null. Otherwise readRequired fails and
// nothing is applied.
const char* const kRequired[] = {"controlMode", "coordinate", "jogMode", "toolCoordinate",
                                 "userCoordinate", "alarms", "outputs"};

// Maps the switch state to its text; any value other than 1 to 3 gives "none".
const char* switchText(int s) {
  switch (s) {
    case 1:
      return "disable";
    case 2:
      return "enable";
    case 3:
      return "drag";
    default:
      return "none";
  }
}

const char* coordinateText(int c) {
  switch (c) {
    case 1:
      return "joint";
    case 2:
      return "user";
    case 3:
      return "tool";
    case 4:
      return "cartesian";
    default:
      return "none";
  }
}

const char* jogText(int j) { return j == kJog ? "jog" : j == kStep ? "step" : "none"; }
const char* autoManualText(int t) { return t == 1 ? "auto" : t == 2 ? "manual" : "none"; }

// A null image or an index outside the image reads as 0. Each byte is read through atomic_ref as
// one relaxed atomic access.
std::uint8_t loadByte(const std::uint8_t* image, int index) {
  if (image == nullptr || index < 0 || index >= images::kImageBytes) return 0;
  return std::atomic_ref<const std::uint8_t>(image[index]).load(std::memory_order_relaxed);
}

// Writes outside the image, or to a null one, are dropped.
void storeByte(std::uint8_t* image, int index, std::uint8_t value) {
  if (image == nullptr || index < 0 || index >= images::kImageBytes) return;
  std::atomic_ref<std::uint8_t>(image[index]).store(value, std::memory_order_relaxed);
}

// Eight points from `first` packed into one number, bit j = point first + j.
int packEight(const std::uint8_t* image, int first) {
  // Points with values 1,0,1,0,0,0,0,0 pack to 5.
  int packed = 0;
  for (int j = 0; j < 8; ++j) {
    if (loadByte(image, first + j) != 0) packed |= 1 << j;
  }
  return packed;
}

// Per configured slave: its points, 8 to a byte, from its window.
void packSlaves(ExchangeReply::SlaveBytes* into, const std::uint8_t* image, const int* counts, int slaves) {
  // Each count is clamped to 0 to 100. A count of 20 gives three bytes, and the last holds points
  // 16 to 19 in bits 0 to 3. A count of 0 gives an empty list.
  for (int s = 0; s < slaves; ++s) {
    const int count = std::clamp(counts[s], 0, kSlaveMaxPoints);
    const int first = kSlaveFirstByte + kSlaveStride * s;
    ExchangeReply::SlaveBytes& bytes = into[s];
    bytes.count = 0;
    for (int i = 0; 8 * i < count; ++i) {
      int packed = 0;
      for (int j = 0; j < 8 && 8 * i + j < count; ++j) {
        if (loadByte(image, first + 8 * i + j) != 0) packed |= 1 << j;
      }
      bytes.bytes[bytes.count++] = packed;
    }
  }
}

// Bit j of element i sets point first + 8 i + j; `limit` bounds the points.
void unpackBits(std::uint8_t* image, const rapidjson::Value& values, int first, int limit) {
  // A non-array is ignored. A non-int element is skipped but still uses up its eight points. With
  // first 100 and values [3], points 100 and 101 become 1 and points 102 to 107 become 0.
  if (!values.IsArray()) return;
  for (rapidjson::SizeType i = 0; i < values.Size(); ++i) {
    int byte = 0;
    if (!asInt(values[i], byte)) continue;
    for (int j = 0; j < 8; ++j) {
      // The point is computed in long so a large index cannot overflow before the limit check. The
      // first point at or past the limit ends the unpacking.
      const long point = static_cast<long>(first) + 8L * i + j;
      if (point >= limit) return;
      storeByte(image, static_cast<int>(point), static_cast<std::uint8_t>((byte >> j) & 1));
    }
  }
}

}  // namespace

struct ExchangeRoutes {
  static RouteResult protoExchange(HttpRequest& request, ExchangeNeeds* server);

  // connection/state: a pendant takes the seat unless another exchanged
  // within kOccupiedSeconds.
  static RouteResult connectState(HttpRequest&, ExchangeNeeds* server) {
    constexpr int kOccupiedSeconds = 5;
    // Only a pendant exchange counts toward the window, through noteExchange in protoExchange.
    if (server->pendantSeatTaken(std::time(nullptr), kOccupiedSeconds)) {
      return RouteResult::answered("{\"value\":\"occupied\"}");
    }
    server->takePendantSeat();
    // With a known switch state, the kernel is asked for the trigger-output and drag-teach flags.
    // The packets are freed unread, and failures are only logged.
    if (server->switchState() != DataModes::kSwitchUnknown) {
      if (Packet* p = server->kernel().alloc_GetHHTTrigOutputEnabled()) {
        server->kernel().freePluginPacket(p);
      } else {
        DATA_LOG(kError, "connectState alloc_GetHHTTrigOutputEnabled ERROR");
      }
      if (Packet* p = server->kernel().alloc_GetDragTeachEnabled()) {
        server->kernel().freePluginPacket(p);
      } else {
        DATA_LOG(kError, "ClearError alloc_GetDragTeachEnabled ERROR");
      }
    }
    return RouteResult::answered("{\"value\":\"connected\"}");
  }

  // interface/hardware: the pendant's hardware flag.
  static RouteResult setHardware(HttpRequest& request, ExchangeNeeds* server) {
    if (!request.isPost()) return route_support::postOnly();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    bool on = false;
    // Only a bool true "enable" turns the flag on. A non-object body or any other value turns it
    // off.
    if (doc.IsObject()) {
      auto it = doc.FindMember("enable");
      on = it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
    }
    server->setHardware(on);
    return RouteResult::answered("{\"value\":true}");
  }

  // Ok when every required member is there, not null, and the frame indexes
  // are numbers (into tool and user).
  static RouteResult readRequired(const rapidjson::Document& doc, int& tool, int& user) {
    // Members are checked in kRequired's order; the first missing one decides the result. Both
    // frame indexes must then pass memberInt.
    for (const char* name : kRequired) {
      const rapidjson::Value* v = member(doc, name);
      if (v == nullptr) return missing(doc, name);
      if (v->IsNull()) return RouteResult::failed();
    }
    if (RouteResult r = memberInt(doc, "toolCoordinate", tool); !r.isOk()) return r;
    return memberInt(doc, "userCoordinate", user);
  }

  // True when the kernel took the inching.
  static bool sendInching(ExchangeNeeds* server, std::uint32_t isInch) {
    // isInch is written into the kept params before sending, so they hold the new flag even when
    // the kernel refuses it.
    tagINCHParams& inch = server->inchParams();
    inch.isInch = isInch;
    const bool taken = done(server->kernel(), server->kernel().alloc_SetINCHParams(&inch, false),
                            "alloc_SetINCHParams(&server->m_INCHParams, 0) error");
    DATA_LOG(kInfo, "[{}],isInch: {}, distanceMM: {},  distanceANG: {}", "protoExchange", inch.isInch, inch.distanceMM,
             inch.distanceANG);
    return taken;
  }

  static void applyJogSettings(ExchangeNeeds* server, const rapidjson::Document& doc) {
    // Only joint and cartesian are accepted here. "tool", "user" or anything else resets the mode
    // to 0.
    if (memberIs(doc, "coordinate", "joint")) {
      server->setCoordinateMode(kCoordinateJoint);
    } else if (memberIs(doc, "coordinate", "cartesian")) {
      server->setCoordinateMode(kCoordinateCartesian);
    } else {
      DATA_LOG(kInfo, "Receive invalid coordinate mode, set to default");
      server->setCoordinateMode(0);
    }

    // The pendant repeats the exchange every few tens of milliseconds: a
    // mode whose inching the kernel did not take is not noted, and the next
    // exchange sends it again.
    if (memberIs(doc, "jogMode", "jog")) {
      // Jog mode sends inching off only when entering jog.
      if (server->jogMode() != kJog && !sendInching(server, 0)) return;
      server->setJogMode(kJog);
    } else if (memberIs(doc, "jogMode", "step")) {
      const tagINCHParams& inch = server->inchParams();
      PendantExchange& kept = server->pendantExchange();
      // Step mode resends inching when entering step or when either distance differs from the one
      // last sent. For example, with the mode already step and distanceMM changed from 1 to 5, it
      // sends again.
      if (server->jogMode() != kStep || inch.distanceMM != kept.lastInchMM || inch.distanceANG != kept.lastInchANG) {
        if (!sendInching(server, 1)) return;
        kept.lastInchMM = inch.distanceMM;
        kept.lastInchANG = inch.distanceANG;
      }
      server->setJogMode(kStep);
    } else {
      DATA_LOG(kInfo, "Receive invalid jog mode, set to default");
      server->setJogMode(0);
    }
  }

  // Local outputs are written as points from 0 up to kLocalPoints.
  static void applyOutputs(const rapidjson::Document& doc) {
    std::uint8_t* image = images::outputImage();
    if (image == nullptr) return;
    const rapidjson::Value* outputs = member(doc, "outputs");
    if (outputs != nullptr && memberTrue(*outputs, "enable")) {
      if (const rapidjson::Value* values = member(*outputs, "value")) unpackBits(image, *values, 0, images::kLocalPoints);
    }
    const rapidjson::Value* extend = member(doc, "extendDO");
    if (extend == nullptr || !memberTrue(*extend, "enable")) return;
    const rapidjson::Value* slaves = member(*extend, "value");
    if (slaves == nullptr || !slaves->IsArray()) return;
    // Element k of extendDO writes the window starting at 100 + 100 k. The loop stops at the first
    // window that starts past the image.
    for (rapidjson::SizeType k = 0; k < slaves->Size(); ++k) {
      const long first = kSlaveFirstByte + static_cast<long>(kSlaveStride) * k;
      if (first >= images::kImageBytes) break;
      unpackBits(image, (*slaves)[k], static_cast<int>(first), images::kImageBytes);
    }
  }

  // Order: parse, check the required members, then apply jog settings and frames under manual
  // control. Next come the alarm clear, outputs under manual control, and the hardware flag. A
  // failure before anything is applied returns that result, and no status reply is built.
  static RouteResult apply(HttpRequest& request, ExchangeNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    int tool = 0;
    int user = 0;
    if (RouteResult required = readRequired(doc, tool, user); !required.isOk()) return required;
    // Manual here means any control type other than automatic.
    const bool manual = server->controlType() != DataModes::kControlAuto;
    if (manual) {
      applyJogSettings(server, doc);
      // A frame not chosen (file or kernel) stays unnoted and the next
      // exchange, a few tens of milliseconds on, asks again; the status
      // reply goes out either way.
      static_cast<void>(frame_routes::chooseCurrentFrame(server, user, true));
      static_cast<void>(frame_routes::chooseCurrentFrame(server, tool, false));
    }
    if (memberTrue(doc, "alarms")) {
      // Best effort: the data server's own alarms clear here whatever the
      // kernel did; kernel alarms a clear did not reach are read again by
      // the next exchange and shown.
      static_cast<void>(
          done(server->kernel(), server->kernel().alloc_ClearAllAlarmsState(), "alloc_ClearAllAlarmsState() error"));
      server->clearAlarmSet();
    }
    if (manual) applyOutputs(doc);
    // The hardware flag is set on every POST and falls to false when the member is absent.
    server->setHardware(memberTrue(doc, "hardware"));
    return RouteResult::ok();
  }

  // Only the GET path reads the script word. Words 0, 1 and 2 map to stop, run and suspend; other
  // values leave the last command.
  static void syncScriptCommand(ExchangeNeeds* server) {
    switch (robotMap::instance().loadWord(robot_map::kScriptStatus)) {
      case 0:
        server->setLastDebuggerCommand("stop");
        break;
      case 1:
        server->setLastDebuggerCommand("run");
        break;
      case 2:
        server->setLastDebuggerCommand("suspend");
        break;
      default:
        break;
    }
  }

  // Rewritten whole on every exchange.
  static void fillAlarms(ExchangeNeeds* server, ExchangeReply& reply, AxesGroupRef* record, std::uint32_t collision) {
    // Bit l of alarm byte b is listed as alarm 8 b + l; for example, byte 2 bit 3 gives 19. The
    // server's own alarm set follows.
    std::vector<int>& first = reply.alarmNumbers;
    first.clear();
    std::uint8_t bytes[images::kAlarmBytes];
    images::alarms(bytes);
    for (int b = 0; b < images::kAlarmBytes; ++b) {
      for (int l = 0; l < 8; ++l) {
        if ((bytes[b] >> l) & 1) first.push_back(8 * b + l);
      }
    }
    for (int id : server->getAlarmSet()) first.push_back(id);
    // Present counts the listed numbers and nonzero servo codes. Auxiliary bits added below do not
    // change it.
    bool present = !first.empty();

    for (int j = 0; j < kJoints; ++j) {
      reply.servoCodes[j] = 0;
      // With no robot record, every servo code reads 0.
      if (record == nullptr) continue;
      const std::uint32_t word =
          std::atomic_ref<std::uint32_t>(record->m_Joints[j].m_ErrorCode).load(std::memory_order_relaxed);
      reply.servoCodes[j] = word;
      if (word != 0) present = true;
    }

    reply.auxCode = 0;
    if (server->reader().extAxis.auxJoint) {
      AuxAxisStatus status;
      // When the query fails, setAuxStatus is not called and the status already kept is used.
      if (Packet* p = server->kernel().alloc_GetExterAxisCmd(stTramletCmd{AuxAxisStatus::kQuery, {0}, 0}, 0)) {
        status = AuxAxisStatus::parse(*p);
        server->setAuxStatus(status.status);
        server->kernel().freePluginPacket(p);
      }
      // As it counts for the alarms (a clear the driver has not shown yet
      // holds its bits back).
      status.status = static_cast<std::uint16_t>(server->auxStatus());
      // The axis's fault is in the own set too once noted: listed once.
      for (int l = 0; l < 8; ++l) {
        const int id = kAuxAlarmBase + l;
        if (((status.status >> l) & 1) != 0 && std::find(first.begin(), first.end(), id) == first.end()) {
          first.push_back(id);
        }
      }
      reply.auxCode = status.code;
    }

    const int firstAlarm = first.empty() ? 0 : first[0];
    // SetAlarm gets 1 when any collision bit is set. Otherwise it gets the first listed alarm
    // number, or 0 when none are listed.
    RobotStates::Instance().SetAlarm(static_cast<std::uint16_t>(collision != 0 ? 1 : firstAlarm));

    // Only a change in presence acts. An alarm lasting over many exchanges is logged, and under
    // automatic control stopped, once.
    if (!server->notePresentAlarm(present)) return;
    if (present) {
      DATA_LOG(kInfo, "[{}], alarm is happened!", "protoExchange");
      RobotStates::Instance().UpdateErrorStatus(1);
      if (server->controlType() == DataModes::kControlAuto) {
        server->stopRunning();
        DATA_LOG(kInfo, "The alarm is trigger, do emergency stop");
      }
    } else {
      DATA_LOG(kInfo, "[{}], alarm is restore!", "protoExchange");
      RobotStates::Instance().UpdateErrorStatus(0);
    }
  }

  // post selects which of the two sticky collision arrays this request updates.
  static void fillReply(ExchangeNeeds* server, bool post) {
    PendantExchange& kept = server->pendantExchange();
    ExchangeReply& reply = kept.reply;
    JsonProjectReader& reader = server->reader();
    reply.controlMode = switchText(server->switchState());
    reply.dragMode = server->dragMode() == DataModes::kDragOn ? "enable" : "disable";
    reply.coordinate = coordinateText(server->coordinateMode());
    reply.jogMode = jogText(server->jogMode());
    reply.autoManual = autoManualText(server->controlType());
    reply.toolCoordinate = server->currentFrame(false);
    reply.userCoordinate = server->currentFrame(true);
    reply.armOrientation = images::armOrientation();

    float pose[8];
    images::pose(pose);
    for (int i = 0; i < kJoints; ++i) {
      // The pose holds four Cartesian values followed by four joint values.
      reply.joints[i] = pose[kJoints + i];
      reply.cartesian[i] = pose[i];
    }

    // Only a position the driver reported is shown: a failed exchange keeps
    // the last one; a driver that reports none (offline: a negative result,
    // where the link's position reads 0) leaves the member out.
    if (reader.extAxis.auxJoint) {
      if (Packet* p = server->kernel().alloc_GetExterAxisCmd(stTramletCmd{kAuxPosition, {0}, 0}, 0)) {
        float position = 0.0f;
        std::int32_t result = -1;
        // Parameters too short leave result at -1, so the position is not shown.
        if (p->paramBytes() >= static_cast<int>(sizeof position + sizeof result)) {
          std::memcpy(&position, p->params, sizeof position);
          std::memcpy(&result, p->params + sizeof position, sizeof result);
        }
        server->kernel().freePluginPacket(p);
        // A null packet leaves hasAuxJoint and auxJoint as last written.
        reply.hasAuxJoint = result >= 0;
        if (reply.hasAuxJoint) reply.auxJoint = position;
      }
    }

    const std::uint8_t* outputs = images::outputImage();
    std::uint8_t inputs[images::kLocalPoints];
    images::localInputs(inputs);
    // Output byte n packs output image points 8 n to 8 n + 7. Input byte n packs the same points
    // of the local inputs.
    for (int n = 0; n < kLocalBytes; ++n) {
      reply.outputs[n] = packEight(outputs, 8 * n);
      int packed = 0;
      for (int j = 0; j < 8; ++j) {
        if (inputs[8 * n + j] != 0) packed |= 1 << j;
      }
      reply.inputs[n] = packed;
    }

    // The slave count is clamped to the configured maximum. With none, hasExtend and the slave
    // data keep whatever was last written.
    const int slaves = std::clamp(reader.modbusIO.deviceCount, 0, kModbusDeviceCount);
    if (slaves > 0) {
      reply.hasExtend = true;
      reply.extendSlaves = slaves;
      packSlaves(reply.extendDO, outputs, reader.modbusIO.doNumber, slaves);
      packSlaves(reply.extendDI, images::inputImage(), reader.modbusIO.diNumber, slaves);
    }

    AxesGroupRef* record = server->robotData();
    std::uint32_t collision = 0;
    if (record != nullptr) {
      collision = std::atomic_ref<std::uint32_t>(record->m_CollisionWord).load(std::memory_order_relaxed);
      // A bit once seen stays 1 until the whole collision word reads 0. For example, word 0b010
      // then 0b100 shows axes 1 and 2; word 0 clears all of them.
      int* sticky = post ? kept.collisionPost : kept.collisionGet;
      for (int k = 0; k < kCollisionAxes; ++k) {
        if (collision == 0) {
          sticky[k] = 0;
        } else if ((collision >> k) & 1) {
          sticky[k] = 1;
        }
        reply.collisionAxes[k] = sticky[k];
      }
      reply.hasCollision = true;
      reply.isCollision = collision != 0 ? 1 : 0;
    }

    reply.isSafeSuspend = robotMap::instance().loadWord(robot_map::kSafeSuspend);

    // Any other command keeps the last state.
    const std::string command = server->lastDebuggerCommand();
    if (command == "stop") {
      reply.prjState = "stopped";
    } else if (command == "suspend") {
      reply.prjState = "suspended";
    } else if (command == "run") {
      reply.prjState = "running";
    }

    // Alarms come last because they use the record and collision word read above.
    fillAlarms(server, reply, record, collision);
  }
};

RouteResult ExchangeRoutes::protoExchange(HttpRequest& request, ExchangeNeeds* server) {
  // The time is noted before locking, so a pendant whose exchange times out on the lock still
  // holds its seat.
  server->noteExchange(std::time(nullptr));
  std::unique_lock<zelor::common::thread::TimedMutex> lock(server->pendantExchange().mutex, kLockWait);
  if (!lock.owns_lock()) {
    DATA_LOG(kError, "try to lock m_statusDataMutex failed");
    return RouteResult::answered(false);
  }
  // Methods other than POST and GET get kRefusedReply. A failed apply returns its own result
  // without a status reply.
  if (request.isPost()) {
    if (RouteResult applied = apply(request, server); !applied.isOk()) return applied;
  } else if (request.isGet()) {
    syncScriptCommand(server);
  } else {
    return RouteResult::answered(kRefusedReply);
  }
  // The lock is held through filling and writing, so the kept reply and text are not changed by
  // another exchange meanwhile.
  fillReply(server, request.isPost());
  PendantExchange& kept = server->pendantExchange();
  kept.reply.write(kept.text);
  return RouteResult::answered(kept.text);
}

// The exchange, the seat check and the hardware flag share the exchange family's needs.
void registerExchangeRoutes(FamilyRoutes<ExchangeNeeds>& table) {
  table.add("protocol", "exchange", &ExchangeRoutes::protoExchange);
  table.add("connection", "state", &ExchangeRoutes::connectState);
  table.add("interface", "hardware", &ExchangeRoutes::setHardware);
}
