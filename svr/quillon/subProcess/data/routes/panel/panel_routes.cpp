// panel/dragTeach, autoManual, threeSwitch and emergencyStop, the simulated
// axes and the auxiliary-joint files: the pendant's switches and two settings
// of the same family.
#include <atomic>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/util/json_util.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"
#include "svr/quillon/subProcess/data/routes/panel/panel_needs.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;
using zelor::common::util::JsonUtil;

// The fixed status bodies that autoManual, threeSwitch and emergencyStop send as text, instead of
// the bare bool reply the other routes use.
constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";
// A GET of simulatedAxis reports joints 1 to 6. A POST reads only joint1Simulated to
// joint4Simulated.
constexpr int kSimulatedJoints = 6;
constexpr int kSettableJoints = 4;
// processAuxJoint picks one of these paths by the fourth path part, "switch" or "structure".
constexpr const char* kStructurePath = "/project/process/auxJoint/structure.json";
constexpr const char* kSwitchPath = "/project/process/auxJoint/switch.json";

// The `value` member as text: a text as it is, a bool as "true"/"false";
// failed when it is missing, or without a reason when it is null.
RouteResult valueText(const rapidjson::Document& doc, std::string& out) {
  const rapidjson::Value* v = member(doc, "value");
  if (v == nullptr) return missing(doc, "value");
  // A null value fails with no reason text. A missing one goes through missing(), which names the
  // member or says the body is no object.
  if (v->IsNull()) return RouteResult::failed();
  if (v->IsString()) {
    out.assign(v->GetString(), v->GetStringLength());
  } else if (v->IsBool()) {
    out = v->GetBool() ? "true" : "false";
  } else {
    // A number, array or object still gives ok, with an empty text. The switch routes then compare
    // "" and take their off or no-match branch: drag off, answer false, or switch disabled.
    out.clear();
  }
  return RouteResult::ok();
}

}  // namespace

struct PanelRoutes {
  // Body and `value` of the switch routes; ok to go on, else the result.
  static RouteResult readValue(HttpRequest& request, std::string& value) {
    // Any method other than POST is answered with kRefusedReply and an ok status. The body is
    // never read.
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    return valueText(doc, value);
  }

  // Stores the drag mode in the shared robot map's kDragMode word as well. Every change of drag
  // mode below writes both.
  static void setDragWord(int mode) { robotMap::instance().storeWord(robot_map::kDragMode, mode); }

  static RouteResult panelDragTeach(HttpRequest& request, PanelNeeds* server) {
    std::string value;
    if (RouteResult r = readValue(request, value); !r.isOk()) return r;
    // Outside manual control the request changes nothing and is still answered true.
    if (server->controlType() == DataModes::kControlManual) {
      if (value == "true") {
        // refusal() gives a reason text or null. A reason refuses the request before the kernel is
        // asked.
        if (const char* why = server->safety().refusal(StartRoad::kDrag)) {
          return refusedBySafety("panel/dragTeach", why);
        }
        // Drag teaching is noted on only once the kernel took it.
        RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetDragTeachEnabled(0),
                                 "alloc_SetDragTeachEnabled(kAlgsDragEnabled) error");
        // When the kernel send fails, neither the server's drag mode nor the map word has changed
        // yet.
        if (!taken.isOk()) return taken;
        server->setDragMode(DataModes::kDragOn);
        setDragWord(DataModes::kDragOn);
        DATA_LOG(kInfo, "Start ThreeSwitch:controlMode_drag_enable.......");
      } else {
        // The drag state and the map word are cleared before the kernel is asked. If that send
        // then fails, drag is still noted off while the route fails.
        server->setDragMode(DataModes::kDragOff);
        setDragWord(DataModes::kDragOff);
        RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetDragTeachEnabled(1),
                                 "alloc_SetDragTeachEnabled(kAlgsDragDisable) error");
        DATA_LOG(kInfo, "Start ThreeSwitch:controlMode_drag_disable.......");
        if (!taken.isOk()) return taken;
      }
    }
    return RouteResult::answered(true);
  }

  // The mode itself follows the robot record (the cyclic monitor) or the
  // script control: true only when the mode is now the one asked for.
  static RouteResult panelAutoManual(HttpRequest& request, PanelNeeds* server) {
    std::string value;
    if (RouteResult r = readValue(request, value); !r.isOk()) return r;
    // Under remote control the kernel is not asked. The answer below only reports whether the
    // current control type already equals the one asked for.
    if (!server->remoteControl()) {
      DATA_LOG(kInfo, "[{}], POST recv {}", "panelAutoManual", value);
      // A switch the kernel did not take leaves the mode as it is: the
      // check below answers false.
      if (value == "auto") {
        if (!done(server->kernel(), server->kernel().alloc_SetControlType(DataModes::kControlAuto),
                  "alloc_SetControlType(controlType_auto) error")) {
          return RouteResult::answered(kStatusFalse);
        }
        // Leaving drag mode follows only a switch to auto that the kernel took.
        server->leaveDragMode();
      } else if (value == "manual") {
        if (!done(server->kernel(), server->kernel().alloc_SetControlType(DataModes::kControlManual),
                  "alloc_SetControlType(controlType_manual) error")) {
          return RouteResult::answered(kStatusFalse);
        }
      }
    }
    // Any other value maps to 0 and is answered false. For example, "AUTO" or "" gives 0 and so
    // false.
    const int asked = value == "auto" ? DataModes::kControlAuto
                      : value == "manual" ? DataModes::kControlManual
                                          : 0;
    // Even when the kernel took the switch, the answer is false while controlType() still reads
    // another mode.
    if (asked == 0 || server->controlType() != asked) {
      DATA_LOG(kError, "[{}], {} asked, the control type is {}", "panelAutoManual", value, server->controlType());
      return RouteResult::answered(kStatusFalse);
    }
    return RouteResult::answered(kStatusTrue);
  }

  static RouteResult panelThreeSwitch(HttpRequest& request, PanelNeeds* server) {
    std::string value;
    if (RouteResult r = readValue(request, value); !r.isOk()) return r;
    if (server->controlType() == DataModes::kControlManual) {
      // The reply acknowledges the switch's position; an enable the owner
      // refuses is dropped now and never carried out later.
      const bool pressed = value == "pressed";
      // Only a press is checked against safety. A release is always stored.
      const char* why = pressed ? server->safety().refusal(StartRoad::kPendantEnable) : nullptr;
      if (why != nullptr) {
        DATA_LOG(kError, "enable refused: {}", why);
      } else {
        // noteSwitchChanged() follows every stored position, including one equal to the current
        // state.
        server->setSwitchState(pressed ? DataModes::kSwitchEnabled : DataModes::kSwitchDisabled);
        server->noteSwitchChanged();
      }
    }
    // The answer is true whether the press was stored, refused or ignored outside manual control.
    return RouteResult::answered(kStatusTrue);
  }

  static RouteResult panelEmergencyStop(HttpRequest& request, PanelNeeds* server) {
    // A GET reports the pendant key. A method other than GET or POST is refused.
    if (request.isGet()) {
      Json::Value reply;
      reply["value"] = server->safety().pendantKey();
      return RouteResult::answered(styled(reply));
    }
    if (!request.isPost()) {
      return RouteResult::answered(kRefusedReply);
    }
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* value = member(doc, "value");
    if (value == nullptr) return missing(doc, "value");
    // Unlike the switch routes, this route takes only a JSON bool. The text "true" fails here.
    if (!value->IsBool()) {
      return RouteResult::failed("member \"value\" is not true or false");
    }
    if (value->GetBool()) {
      // Known to every road before the stop's exchanges: an enable not yet
      // carried out never is, and none after it while the key is pressed.
      server->safety().setPendantKey(true);
      server->emergencyStop();
      server->leaveDragMode();
      server->setDragMode(DataModes::kDragOff);
      setDragWord(DataModes::kDragOff);
      // The switch is forced to disabled, and the change is noted only when it was not disabled
      // already.
      if (server->switchState() != DataModes::kSwitchDisabled) {
        server->setSwitchState(DataModes::kSwitchDisabled);
        server->noteSwitchChanged();
      }
    } else if (!server->stopInput() && !server->hostStopInput()) {
      // A release the kernel did not take leaves the key pressed: the
      // robot stays stopped, and the pendant releases again.
      if (!server->clearEmergencyStop()) return RouteResult::answered(kStatusFalse);
      server->safety().setPendantKey(false);
    }
    // A release while stopInput() or hostStopInput() is set does nothing, the key stays pressed,
    // and the answer is still true.
    return RouteResult::answered(kStatusTrue);
  }

  static RouteResult setSimulatedAxis(HttpRequest& request, PanelNeeds* server) {
    if (request.isGet()) {
      // The text is built by hand, for example
      // {\n"joint1Simulated":true,\n"joint2Simulated":false,...\n}.
      std::string text = "{";
      for (int k = 0; k < kSimulatedJoints; ++k) {
        text += std::string(k > 0 ? "," : "") + "\n\"joint" + std::to_string(k + 1) +
                "Simulated\":" + (server->simulatedAxis(k) ? "true" : "false");
      }
      return RouteResult::answered(text + "\n}");
    }
    // A method other than GET or POST gets ok with no reply.
    if (!request.isPost()) return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    // When robotData() is null, only the server's flag is set and the record is skipped.
    AxesGroupRef* record = server->robotData();
    for (int k = 0; k < kSettableJoints; ++k) {
      const std::string name = "joint" + std::to_string(k + 1) + "Simulated";
      const rapidjson::Value* v = member(doc, name.c_str());
      // An absent or non-bool member leaves that joint as it is.
      if (v == nullptr || !v->IsBool()) continue;
      // While the enable switch is not disabled, every joint is skipped. The message is logged
      // once, at joint 1, and only when joint 1 was given as a bool.
      if (server->switchState() != DataModes::kSwitchDisabled) {
        if (k == 0) DATA_LOG(kInfo, "setSimulatedAxis  controlMode_enable!!!! ");
        continue;
      }
      const std::uint8_t on = v->GetBool() ? 1 : 0;
      server->setSimulatedAxis(k, on != 0);
      if (record != nullptr) {
        // The record's field is written as 1 or 0 through atomic_ref, with relaxed order.
        std::atomic_ref<std::uint32_t>(record->m_Joints[k].m_Simulated).store(on, std::memory_order_relaxed);
      }
    }
    const auto simulated = [&](int k) { return server->simulatedAxis(k) ? 1 : 0; };
    DATA_LOG(kInfo, "{},{},{},{},{},{}", simulated(0), simulated(1), simulated(2), simulated(3), simulated(4),
             simulated(5));
    return RouteResult::answered(true);
  }

  static RouteResult processAuxJoint(HttpRequest& request, PanelNeeds* server) {
    // The fourth path part names the file. Any other name gets ok with no reply.
    const QString file = request.part(3);
    const bool isSwitch = file == "switch";
    if (!isSwitch && file != "structure") return RouteResult::ok();
    const char* path = isSwitch ? kSwitchPath : kStructurePath;
    if (request.isGet()) {
      std::string text;
      // A read error or an empty file fails with no reason text.
      if (JsonUtil::readJsonFile(path, text) != 0 || text.empty()) return RouteResult::failed();
      return RouteResult::answered(text);
    }
    if (!request.isPost()) return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) {
      DATA_LOG(kError, "json parse failed document");
      return body;
    }
    if (JsonUtil::writeJsonFile(path, &doc, true) != 0) return RouteResult::failed();
    if (isSwitch) {
      // After switch.json is written, the reader reloads its external-axis settings. A bool
      // auxJoint in the body then overrides the loaded value, read from a second parse of the raw
      // body.
      server->reader().st_extAxis_load();
      rapidjson::Document again;
      again.Parse(request.body.data(), request.body.size());
      if (const rapidjson::Value* aux = member(again, "auxJoint"); aux != nullptr && aux->IsBool()) {
        server->reader().extAxis.auxJoint = aux->GetBool();
      }
      DATA_LOG(kInfo, "auxJoint = {}", server->reader().extAxis.auxJoint ? "true" : "false");
    }
    return RouteResult::answered(true);
  }
};

void registerPanelRoutes(FamilyRoutes<PanelNeeds>& table) {
  table.add("panel", "dragTeach", &PanelRoutes::panelDragTeach);
  table.add("panel", "autoManual", &PanelRoutes::panelAutoManual);
  table.add("panel", "threeSwitch", &PanelRoutes::panelThreeSwitch);
  table.add("panel", "emergencyStop", &PanelRoutes::panelEmergencyStop);
  // Two routes outside the panel family, in settings and process, share this table.
  table.add("settings", "simulatedAxis", &PanelRoutes::setSimulatedAxis);
  table.add("process", "auxJoint", &PanelRoutes::processAuxJoint);
}
