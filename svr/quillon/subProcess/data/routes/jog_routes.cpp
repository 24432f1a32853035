// panel/jog, panel/auxJog and interface/jogMode: the pendant's jog keys of the
// arm and the auxiliary axis, and the choice between jog and step.
#include <atomic>
#include <cstdint>
#include <string>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/needs/jog_needs.h"
#include "svr/quillon/subProcess/data/routes/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;

// Keys per side in each key array. jogKeys() keeps 2 * kKeys remembered states: positive keys at
// 0..5 and negative keys at 6..11.
constexpr int kKeys = 6;
// The kernel jogs joints 1-4 and the Cartesian axes of the current frames.
constexpr int kKernelKeys = 4;
// Coordinate modes read from coordinateMode(). Joint mode sets isJoint, and tool mode refuses
// every new press.
constexpr int kCoordinateJoint = 1;
constexpr int kCoordinateTool = 3;
// Values of jogMode(). Any other value means neither, and auxMove then sends code 0.
constexpr int kJog = 1;
constexpr int kStep = 2;
// Command codes for alloc_SetExterAxisCmd. Code 6 carries an integer direction and code 7 carries
// a float distance.
constexpr std::uint32_t kAuxJog = 6;
constexpr std::uint32_t kAuxStep = 7;
constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";

// Step distances last sent with the inching parameters.
float distanceMM = 0.0f;
float distanceANG = 0.0f;
// The auxiliary axis's keys as last seen.
std::uint8_t posBtnLast = 0;
std::uint8_t negBtnLast = 0;

// A key counts as pressed only for JSON true or the exact string "true". Numbers, "1" and "TRUE"
// all read as released.
bool pressed(const rapidjson::Value& key) {
  if (key.IsBool()) return key.GetBool();
  return key.IsString() && std::string(key.GetString(), key.GetStringLength()) == "true";
}

// With no robot record the word reads 0, so a missing record never refuses a jog.
std::uint32_t collisionWord(JogNeeds* server) {
  AxesGroupRef* record = server->robotData();
  return record != nullptr
             ? std::atomic_ref<std::uint32_t>(record->m_CollisionWord).load(std::memory_order_relaxed)
             : 0;
}

}  // namespace

// Gives 1 when any alarm is set and 0 otherwise. The caller masks the result with 0xff.
int JogNeeds::getControllerAlarmStatus(JogNeeds* server) {
  if (server->getAlarmSet().empty()) return 0;
  DATA_LOG(kInfo, " is controller alarm !");
  return 1;
}

struct JogRoutes {
  // Steps shared by both jog routes; ok to go on.
  static RouteResult jogPrologue(HttpRequest& request, JogNeeds* server, rapidjson::Document& doc) {
    const std::uint32_t collision = collisionWord(server);
    DATA_LOG(kInfo, "isCollision:{}", collision);
    if (!request.isPost() || (JogNeeds::getControllerAlarmStatus(server) & 0xff) != 0 ||
        server->remoteControl() || collision != 0) {
      DATA_LOG(kInfo, "panelJog Condition not satisfied!!!");
      return RouteResult::answered(kRefusedReply);
    }
    if (server->controlType() == DataModes::kControlAuto || server->dragMode() == DataModes::kDragOn) {
      return RouteResult::answered(kStatusFalse);
    }
    if (!parseRequestBody(request, doc)) return RouteResult::failed();
    return RouteResult::ok();
  }

  // Sends one jog command; failed without a reply.
  static RouteResult sendJog(JogNeeds* server, std::uint8_t isJoint, std::uint8_t cmd) {
    const tagJOGCmd jog{isJoint, cmd};
    return exchanged(server->kernel(), server->kernel().alloc_SetJOGCmd(&jog, 0), "alloc_SetJOGCmd(&jogCmd, 0) error");
  }

  // At most one command is sent per request. A remembered key that is now released takes priority
  // over any new press.
  static RouteResult panelJog(HttpRequest& request, JogNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult r = jogPrologue(request, server, doc); !r.isOk()) return r;
    const rapidjson::Value* pos = member(doc, "posBtns");
    const rapidjson::Value* neg = member(doc, "negBtns");
    if (pos == nullptr || neg == nullptr || !pos->IsArray() || !neg->IsArray() || pos->Size() != kKeys ||
        neg->Size() != kKeys) {
      return RouteResult::failed();
    }
    const int mode = server->coordinateMode();
    const bool tool = mode == kCoordinateTool;
    const std::uint8_t isJoint = mode == kCoordinateJoint ? 1 : 0;
    std::uint8_t* keys = server->jogKeys();
    bool ok = true;
    bool handled = false;
    // Scans for the first remembered key that is now released and sends a stop for it. If the stop
    // fails, the key stays remembered, so the next request tries again.
    for (int j = 0; j < kKeys && !handled; ++j) {
      for (int side = 0; side < 2 && !handled; ++side) {
        std::uint8_t& remembered = keys[side * kKeys + j];
        const rapidjson::Value& key = (side == 0 ? *pos : *neg)[static_cast<rapidjson::SizeType>(j)];
        if (remembered == 0 || pressed(key)) continue;
        handled = true;
        ok = sendJog(server, isJoint, 0).isOk();
        if (ok) {
          remembered = 0;
          DATA_LOG(kInfo, side == 0 ? "posBtns[{}], set JOG break." : "negBtns[{}], set JOG break.", j);
        }
      }
    }
    // Runs only when no release was handled. The first pressed key that is not remembered starts a
    // jog.
    for (int k = 0; k < kKeys && !handled; ++k) {
      for (int side = 0; side < 2 && !handled; ++side) {
        std::uint8_t& remembered = keys[side * kKeys + k];
        const rapidjson::Value& key = (side == 0 ? *pos : *neg)[static_cast<rapidjson::SizeType>(k)];
        if (remembered != 0 || !pressed(key)) continue;
        handled = true;
        // Tool mode and keys 5-6 are not served. The break leaves the side loop, and handled ends
        // the outer loop.
        if (tool || k >= kKernelKeys) {
          DATA_LOG(kWarn, "jog key {} not served in coordinate mode {}, nothing sent", k, mode);
          ok = false;
          break;
        }
        // Example: negative key of joint 3 (k=2, side=1) gives command 2*2+1+1 = 6. The positive
        // key of joint 1 gives 1.
        ok = sendJog(server, isJoint, static_cast<std::uint8_t>(2 * k + 1 + side)).isOk();
        if (ok) remembered = 1;
      }
    }
    // With no change of any key, ok is still true and the answer is {"status":"true"}.
    return RouteResult::answered(ok ? kStatusTrue : kStatusFalse);
  }

  // Element 0 of a key array: 0 released, 1 pressed, -1 malformed.
  static int firstKey(const rapidjson::Value* keys) {
    if (keys == nullptr || !keys->IsArray() || keys->Empty()) return -1;
    const rapidjson::Value& key = (*keys)[0];
    if (key.IsBool()) return key.GetBool() ? 1 : 0;
    if (key.IsString()) return pressed(key) ? 1 : 0;
    return -1;
  }

  // The value is a union: step commands fill the float member and the others fill the integer
  // member.
  static void sendAux(JogNeeds* server, std::uint32_t code, std::int32_t i, float f, bool isFloat) {
    stTramletCmd cmd{code, {0}, 0};
    if (isFloat) {
      cmd.value.f = f;
    } else {
      cmd.value.i = i;
    }
    done(server->kernel(), server->kernel().alloc_SetExterAxisCmd(cmd, 0), "alloc_SetExterAxisCmd(cmd) error");
  }

  // Example: step mode with distanceMM 2.5 and direction -1 sends code 7 with -2.5.
  static void auxMove(JogNeeds* server, int direction) {
    switch (server->jogMode()) {
      case kJog:
        sendAux(server, kAuxJog, direction, 0.0f, false);
        break;
      case kStep:
        sendAux(server, kAuxStep, 0, static_cast<float>(direction) * server->inchParams().distanceMM, true);
        break;
      default:
        sendAux(server, 0, 0, 0.0f, false);
        break;
    }
  }

  // Always answers {"status":"true"}, whether or not a command was sent.
  static RouteResult panelExterJog(HttpRequest& request, JogNeeds* server) {
    rapidjson::Document doc;
    if (RouteResult r = jogPrologue(request, server, doc); !r.isOk()) return r;
    const int p = firstKey(member(doc, "posBtns"));
    const int n = firstKey(member(doc, "negBtns"));
    if (p < 0 || n < 0) return RouteResult::failed();
    DATA_LOG(kInfo, "posBtn: {} -> {}, negBtn: {} -> {}", posBtnLast, p, negBtnLast, n);
    const auto stop = [server] { sendAux(server, kAuxJog, 0, 0.0f, false); };
    // One transition per request, and a release is handled before a press. While positive is held,
    // a positive release stops the axis, a negative release stops it, or a new negative press
    // moves it negative.
    if (posBtnLast != 0) {
      if (p == 0) {
        stop();
        posBtnLast = 0;
      } else if (negBtnLast != 0 && n == 0) {
        stop();
        negBtnLast = 0;
      } else if (negBtnLast == 0 && n != 0) {
        auxMove(server, -1);
        negBtnLast = 1;
      }
    } else if (negBtnLast != 0) {
      if (n == 0) {
        stop();
        negBtnLast = 0;
      } else if (p != 0) {
        auxMove(server, 1);
        posBtnLast = 1;
      }
    } else if (p != 0) {
      auxMove(server, 1);
      posBtnLast = 1;
    } else if (n != 0) {
      auxMove(server, -1);
      negBtnLast = 1;
    }
    return RouteResult::answered(kStatusTrue);
  }

  // Writes isInch into the server's inching record itself and then sends the whole record, so the
  // stored distances go with it.
  static void sendInching(JogNeeds* server, std::uint32_t isInch) {
    tagINCHParams& inch = server->inchParams();
    inch.isInch = isInch;
    done(server->kernel(), server->kernel().alloc_SetINCHParams(&inch, false), "alloc_SetINCHParams(&server->m_INCHParams, 0) error");
    DATA_LOG(kInfo, "[{}],isInch: {}, distanceMM: {},  distanceANG: {}", "setJogMode", inch.isInch, inch.distanceMM,
             inch.distanceANG);
  }

  // In auto control nothing changes, but the route still answers {"value":true}.
  static RouteResult setJogMode(HttpRequest& request, JogNeeds* server) {
    if (!request.isPost()) return RouteResult::failed(postOnly(server));
    rapidjson::Document doc;
    if (!parseRequestBody(request, doc)) return RouteResult::failed();
    if (server->controlType() != DataModes::kControlAuto) {
      if (memberIs(doc, "jogMode", "jog")) {
        // Inching is switched off only when leaving another mode. Repeated "jog" requests send
        // nothing.
        if (server->jogMode() != kJog) sendInching(server, 0);
        server->setJogMode(kJog);
      } else if (memberIs(doc, "jogMode", "step")) {
        const tagINCHParams& inch = server->inchParams();
        if (server->jogMode() != kStep || inch.distanceMM != distanceMM || inch.distanceANG != distanceANG) {
          // The remembered distances are updated after the send, whatever the send's outcome.
          sendInching(server, 1);
          distanceMM = inch.distanceMM;
          distanceANG = inch.distanceANG;
        }
        server->setJogMode(kStep);
      } else {
        DATA_LOG(kInfo, "Receive invalid jog mode, set to default");
        // An unknown mode sets 0 without sending inching parameters, so auxMove then sends code 0.
        server->setJogMode(0);
      }
    }
    return RouteResult::answered("{\"value\":true}");
  }
};

// Binds each route to its group and name in the jog table.
void registerJogRoutes(FamilyRoutes<JogNeeds>& table) {
  table.add("panel", "jog", &JogRoutes::panelJog);
  table.add("panel", "auxJog", &JogRoutes::panelExterJog);
  table.add("interface", "jogMode", &JogRoutes::setJogMode);
}
