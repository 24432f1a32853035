// interface/setDIMode, getDIMode, setDIValue, outputs, extendIO, clearAlarms,
// readCurrentEncoder, readSensorEncoder and listenSensor: the pendant's
// digital I/O, alarms and conveyor encoders.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "lib/common/protocol/command_records.h"
#include "utils/json/json_project_reader.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/routes/io/conveyor_trace.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/io/io_needs.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;

constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";
constexpr const char* kValueTrue = "{\"value\":true}";
constexpr int kBaseOutputs = 64;
constexpr int kBoardStride = 100;
constexpr int kBitsPerByte = 8;
constexpr int kEncoderChannels = 256;

// An int member; failed when it is missing or of another type.
RouteResult intMember(const rapidjson::Value& doc, const char* name, int& out) {
  const rapidjson::Value* v = member(doc, name);
  if (v == nullptr) return missing(doc, name);
  if (!v->IsInt()) return RouteResult::failed("member \"" + std::string(name) + "\" is not an integer");
  out = v->GetInt();
  return RouteResult::ok();
}

// The bytes of an array of ints; failed when it is no array or an element is
// no int, with the reason naming `what`.
RouteResult byteArray(const rapidjson::Value& array, const std::string& what, std::vector<std::uint8_t>& out) {
  out.clear();
  bool ints = array.IsArray();
  if (ints) {
    for (const rapidjson::Value& v : array.GetArray()) {
      ints = v.IsInt();
      if (!ints) break;
      out.push_back(static_cast<std::uint8_t>(v.GetInt()));
    }
  }
  if (!ints) return RouteResult::failed(what + " is not an array of integers");
  return RouteResult::ok();
}

// Bit j of each byte i goes to entry first + 8i + j, below `end` only.
void writeBits(std::uint8_t* image, int first, int end, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int j = 0; j < kBitsPerByte; ++j) {
      const long entry = first + static_cast<long>(i) * kBitsPerByte + j;
      if (entry >= end) return;
      // The PLC cycle reads the image: one single-byte store per output.
      std::atomic_ref<std::uint8_t>(image[entry]).store(static_cast<std::uint8_t>((bytes[i] >> j) & 1),
                                                   std::memory_order_relaxed);
    }
  }
}

// An input the simulation covers: 0 to kImageSize - 1 (input n of DI(n) is
// index n - 1).
RouteResult simulatedInput(int index) {
  if (index >= 0 && index < RobotStates::kImageSize) return RouteResult::ok();
  return RouteResult::failed("member \"index\" is " + std::to_string(index) + ", outside 0-" +
                             std::to_string(RobotStates::kImageSize - 1));
}
RouteResult trackedConveyor(unsigned index) {
  if (index < static_cast<unsigned>(ConveyorTrace::kConveyors)) return RouteResult::ok();
  return RouteResult::failed("member \"conveyor_index\" is " + std::to_string(index) + ", outside 0-" +
                             std::to_string(ConveyorTrace::kConveyors - 1));
}

// conveyor_index as an unsigned int of a tracked conveyor; failed when
// missing, negative, of another type or outside the conveyors.
RouteResult conveyorIndex(const rapidjson::Value& doc, unsigned& out) {
  const rapidjson::Value* v = member(doc, "conveyor_index");
  if (v == nullptr) return missing(doc, "conveyor_index");
  if (!v->IsUint()) return RouteResult::failed("member \"conveyor_index\" is not an integer of 0 or more");
  out = v->GetUint();
  return trackedConveyor(out);
}

// No output image before the kernel has its parameters: the failure.
RouteResult noOutputImage(const char* route) {
  DATA_LOG(kError, "{}: no output image yet", route);
  return RouteResult::failed("the motion kernel has no output image yet");
}

// The reply in the styled writer's layout the pendant reads.
std::string styledValue(const char* name, const Json::Value& value) {
  Json::Value reply(Json::objectValue);
  reply[name] = value;
  return styled(reply);
}

// What the I/O routes take from a request: the parsed body and its integer
// members, in the order the route names them.
struct IoBody {
  static constexpr int kMaxInts = 2;
  const rapidjson::Document& doc;
  int ints[kMaxInts];
};

// UpdateIOMode and UpdateIOSimulateStatus: member 1 of the body to the
// simulated input named by member 0. A stop or safety input is never
// simulated: only turning a simulation off is taken there.
template <void (RobotStates::*Set)(int, std::uint8_t), bool kModeWrite>
RouteResult setSimulatedInput(const IoBody& body, IoNeeds* server) {
  const int index = body.ints[0];
  if (RouteResult r = simulatedInput(index); !r.isOk()) return r;
  const bool turnsOff = kModeWrite && body.ints[1] == 0;
  if (const char* why = turnsOff ? nullptr : server->safety().simulationRefusal(index)) {
    return refusedBySafety(kModeWrite ? "setDIMode" : "setDIValue", why, StatusForm::kText);
  }
  (RobotStates::Instance().*Set)(index, static_cast<std::uint8_t>(body.ints[1]));
  return RouteResult::answered(kStatusTrue);
}

constexpr auto* UpdateIOMode = &setSimulatedInput<&RobotStates::SetIOInputSimulate, true>;
constexpr auto* UpdateIOSimulateStatus = &setSimulatedInput<&RobotStates::SetSimulateIOInputStatus, false>;

RouteResult GetIOMode(const IoBody& body, IoNeeds*) {
  const int index = body.ints[0];
  if (RouteResult r = simulatedInput(index); !r.isOk()) return r;
  return RouteResult::answered(styledValue("mode", RobotStates::Instance().GetIOInputMode(index)));
}

RouteResult setOutputs(const IoBody& body, IoNeeds*) {
  if (memberTrue(body.doc, "enable")) {
    std::vector<std::uint8_t> bytes;
    const rapidjson::Value* value = member(body.doc, "value");
    if (value == nullptr) return missing(body.doc, "value");
    if (RouteResult r = byteArray(*value, "member \"value\"", bytes); !r.isOk()) return r;
    std::uint8_t* image = kernel_images::outputImage();
    if (image == nullptr) return noOutputImage("setOutputs");
    writeBits(image, 0, kBaseOutputs, bytes);
  }
  return RouteResult::answered(kValueTrue);
}

RouteResult setExtendDO(const IoBody& body, IoNeeds*) {
  if (memberTrue(body.doc, "enable")) {
    const rapidjson::Value* extend = member(body.doc, "extendDO");
    if (extend != nullptr && !extend->IsObject()) {
      return RouteResult::failed("member \"extendDO\" is not an object");
    }
    const rapidjson::Value* boards = extend != nullptr ? member(*extend, "value") : nullptr;
    if (boards == nullptr) {
      return extend != nullptr ? RouteResult::failed("member \"extendDO\" has no member \"value\"")
                               : missing(body.doc, "extendDO");
    }
    if (!boards->IsArray()) {
      return RouteResult::failed("member \"extendDO\".\"value\" is not an array");
    }
    // Every board checked before any output changes.
    std::vector<std::vector<std::uint8_t>> bytes(boards->Size());
    for (rapidjson::SizeType i = 0; i < boards->Size(); ++i) {
      const std::string what = "board " + std::to_string(i + 1) + " of \"extendDO\".\"value\"";
      if (!(*boards)[i].IsArray()) continue;
      if (RouteResult r = byteArray((*boards)[i], what, bytes[i]); !r.isOk()) return r;
    }
    std::uint8_t* image = kernel_images::outputImage();
    if (image == nullptr) return noOutputImage("setExtendDO");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const long first = kBoardStride * (static_cast<long>(i) + 1);
      if (first >= kernel_images::kImageBytes) break;
      writeBits(image, static_cast<int>(first), kernel_images::kImageBytes, bytes[i]);
    }
  }
  return RouteResult::answered(kValueTrue);
}

RouteResult clearAlarms(const IoBody&, IoNeeds* server) {
  DATA_LOG(kInfo, "called {}...", __func__);
  RouteResult cleared =
      route_support::sent(server->kernel(), server->kernel().alloc_ClearAllAlarmsState(), "alloc_ClearAllAlarmsState() error");
  // The data server's own alarms clear whatever the kernel did, but for the
  // one whose cause holds.
  if (const char* why = server->clearAlarmSet()) return RouteResult::failed(why);
  if (!cleared.isOk()) return cleared;
  return RouteResult::answered(kValueTrue);
}

RouteResult readCurrentEncoder(const IoBody& body, IoNeeds* server) {
  const int index = body.ints[0];
  DATA_LOG(kInfo, "start read CurrentEncoder conveyor_index: {}", index);
  // The kernel's channel is a byte: 258 must not read channel 2.
  if (index < 0 || index >= kEncoderChannels) {
    return RouteResult::failed("member \"conveyor_index\" is " + std::to_string(index) + ", outside 0-" +
                               std::to_string(kEncoderChannels - 1));
  }
  const float value = server->getEncoderValue(static_cast<std::uint8_t>(index));
  const std::string reply = styledValue("value", value);
  DATA_LOG(kInfo, "readCurrentEncoder response : {}", reply);
  return RouteResult::answered(reply);
}

RouteResult readSensorEncoder(const IoBody& body, IoNeeds* server) {
  unsigned index = 0;
  if (RouteResult r = conveyorIndex(body.doc, index); !r.isOk()) return r;
  ConveyorTrace* trace = server->conveyorTrace();
  const float value = trace != nullptr ? trace->getRecordEncordValue(static_cast<int>(index)) : 0.0f;
  DATA_LOG(kInfo, "readSensorEncoder conveyor_index: {}, encoder_value: {}", index, value);
  const std::string reply = styledValue("value", value);
  DATA_LOG(kInfo, "readSensorEncoder response : {}", reply);
  return RouteResult::answered(reply);
}

RouteResult listenElectroOpticSensors(const IoBody& body, IoNeeds* server) {
  const rapidjson::Document& doc = body.doc;
  unsigned index = 0;
  if (RouteResult r = conveyorIndex(doc, index); !r.isOk()) return r;
  // A command other than the two is refused; none does nothing.
  const rapidjson::Value* cmd = member(doc, "cmd");
  const bool start = memberIs(doc, "cmd", "start");
  const bool stop = memberIs(doc, "cmd", "stop");
  if (cmd != nullptr && !start && !stop) {
    DATA_LOG(kError, "listenSensor: cmd is neither start nor stop");
    return RouteResult::failed("member \"cmd\" is neither \"start\" nor \"stop\"");
  }
  if (ConveyorTrace* trace = server->conveyorTrace()) {
    const bool listening = server->sensorListening();
    if (start && !listening) {
      JsonProjectReader reader;
      Conveyor conveyor;
      std::memset(&conveyor, 0, sizeof conveyor);
      const int count = reader.getAutoTraceConfig(static_cast<int>(index), conveyor);
      const auto id = static_cast<std::uint8_t>(index);
      trace->setConveyorSize(static_cast<std::uint8_t>(count));
      trace->setConveyorID(id);
      trace->setSensorIO(id, conveyor.sensorInput);
      trace->setSensorTriggerType(id, conveyor.sensorTriggerType);
      trace->createSensorProcess();
      server->setSensorListening(true);
    } else if (stop && listening) {
      trace->stopListen();
      server->setSensorListening(false);
    }
  }
  return RouteResult::answered(kStatusTrue);
}

// How a route answers a method other than POST.
enum class NotPost {
  kStatusFalse,  // {"status":"false"}, 200
  kPostOnly,     // " not support methord! only support post!", 500
};

// One I/O route: its method name under interface/, its answer to other
// methods, whether automatic mode answers {"value":true} before the body is
// read, whether it reads a body, the integer members it needs, and its act.
struct IoRoute {
  const char* method;
  NotPost notPost;
  bool idleInAuto;
  bool readsBody;
  const char* ints[IoBody::kMaxInts];
  RouteResult (*act)(const IoBody& body, IoNeeds* server);
};

constexpr IoRoute kIoRoutes[] = {
    {"setDIMode", NotPost::kStatusFalse, false, true, {"index", "mode"}, UpdateIOMode},
    {"getDIMode", NotPost::kStatusFalse, false, true, {"index"}, &GetIOMode},
    {"setDIValue", NotPost::kStatusFalse, false, true, {"index", "value"}, UpdateIOSimulateStatus},
    {"outputs", NotPost::kPostOnly, true, true, {}, &setOutputs},
    {"extendIO", NotPost::kPostOnly, true, true, {}, &setExtendDO},
    {"clearAlarms", NotPost::kPostOnly, false, false, {}, &clearAlarms},
    {"readCurrentEncoder", NotPost::kStatusFalse, false, true, {"conveyor_index"}, &readCurrentEncoder},
    {"readSensorEncoder", NotPost::kStatusFalse, false, true, {}, &readSensorEncoder},
    {"listenSensor", NotPost::kStatusFalse, false, true, {}, &listenElectroOpticSensors},
};

// POST or the route's refusal, the auto-mode answer, the body and its
// integer members, then the route's act.
RouteResult serve(const IoRoute& route, HttpRequest& request, IoNeeds* server) {
  if (!request.isPost()) {
    if (route.notPost == NotPost::kPostOnly) return postOnly();
    return RouteResult::answered(kStatusFalse);
  }
  if (route.idleInAuto && server->controlType() == DataModes::kControlAuto) return RouteResult::answered(kValueTrue);
  rapidjson::Document doc;
  if (route.readsBody) {
    if (RouteResult parsed = parseRequestBody(request, doc); !parsed.isOk()) return parsed;
  }
  IoBody body{doc, {}};
  for (int i = 0; i < IoBody::kMaxInts && route.ints[i] != nullptr; ++i) {
    if (RouteResult r = intMember(doc, route.ints[i], body.ints[i]); !r.isOk()) return r;
  }
  return route.act(body, server);
}

template <std::size_t I>
RouteResult serveRow(HttpRequest& request, IoNeeds* server) {
  return serve(kIoRoutes[I], request, server);
}

template <std::size_t... I>
void addRows(FamilyRoutes<IoNeeds>& table, std::index_sequence<I...>) {
  (table.add("interface", kIoRoutes[I].method, &serveRow<I>), ...);
}

}  // namespace

void registerIoRoutes(FamilyRoutes<IoNeeds>& table) { addRows(table, std::make_index_sequence<std::size(kIoRoutes)>{}); }
