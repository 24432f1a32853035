// panel/jog, panel/auxJog and interface/jogMode: the pendant's jog keys of the
// arm and the auxiliary axis, and the choice between jog and step. The keys
// live in the pendant's jog hold, which the stop duty's deadman also reads: a
// jog whose pendant goes silent is stopped there.
#include <atomic>
#include <cstdint>
#include <string>

#include "lib/common/protocol/axes_group_ref.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/jog/pendant_jog_hold.h"
#include "svr/quillon/subProcess/data/routes/jog/jog_needs.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;

constexpr int kKeys = 6;
// The kernel jogs joints 1-4 and the Cartesian axes of the current frames.
constexpr int kKernelKeys = 4;
constexpr int kCoordinateJoint = 1;
constexpr int kCoordinateTool = 3;
constexpr int kJog = 1;
constexpr int kStep = 2;
constexpr std::uint32_t kAuxJog = 6;
constexpr std::uint32_t kAuxStep = 7;
constexpr const char* kStatusTrue = "{\"status\":\"true\"}";
constexpr const char* kStatusFalse = "{\"status\":\"false\"}";

// Step distances last sent with the inching parameters.
float distanceMM = 0.0f;
float distanceANG = 0.0f;

// What the refusal checks of both jog routes decided.
enum class Gate { kServed, kRefused, kFalse };

bool pressed(const rapidjson::Value& key) {
  if (key.IsBool()) return key.GetBool();
  return key.IsString() && std::string(key.GetString(), key.GetStringLength()) == "true";
}

std::uint32_t collisionWord(JogNeeds* server) {
  AxesGroupRef* record = server->robotData();
  return record != nullptr
             ? std::atomic_ref<std::uint32_t>(record->m_CollisionWord).load(std::memory_order_relaxed)
             : 0;
}

}  // namespace

int JogNeeds::getControllerAlarmStatus(JogNeeds* server) {
  if (server->getAlarmSet().empty()) return 0;
  DATA_LOG(kInfo, " is controller alarm !");
  return 1;
}

struct JogRoutes {
  // The refusal checks shared by both jog routes (logged as they are).
  static Gate jogGate(const HttpRequest& request, JogNeeds* server) {
    const std::uint32_t collision = collisionWord(server);
    DATA_LOG(kInfo, "isCollision:{}", collision);
    if (!request.isPost() || (JogNeeds::getControllerAlarmStatus(server) & 0xff) != 0 ||
        server->remoteControl() || collision != 0) {
      DATA_LOG(kInfo, "panelJog Condition not satisfied!!!");
      return Gate::kRefused;
    }
    if (server->controlType() == DataModes::kControlAuto || server->dragMode() == DataModes::kDragOn) {
      return Gate::kFalse;
    }
    // A held stop, drag teaching: the pendant learns that nothing moves.
    if (const char* why = server->safety().refusal(StartRoad::kJog)) {
      DATA_LOG(kError, "jog refused: {}", why);
      return Gate::kFalse;
    }
    return Gate::kServed;
  }

  static RouteResult gateReply(Gate gate) {
    return RouteResult::answered(gate == Gate::kRefused ? kRefusedReply : kStatusFalse);
  }

  // The body of a served report (failed when it is missing or no JSON), or
  // of a refused one while a jog of the road may run (a release must still
  // stop it; parsed without logs); `parsed` false when there is none to look
  // at.
  static RouteResult reportBody(const HttpRequest& request, Gate gate, bool mayRun, rapidjson::Document& doc,
                                bool& parsed) {
    parsed = false;
    if (gate == Gate::kServed) {
      if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
      parsed = true;
      return RouteResult::ok();
    }
    if (!request.isPost() || !mayRun || request.body.empty()) return RouteResult::ok();
    parsed = !doc.Parse(request.body.data(), request.body.size()).HasParseError();
    return RouteResult::ok();
  }

  // The failure of a served report whose key arrays are malformed: the last
  // of them missing is named, malformed ones are not.
  static RouteResult keysFault(const rapidjson::Value& doc) {
    for (const char* name : {"negBtns", "posBtns"}) {
      if (member(doc, name) == nullptr) return missing(doc, name);
    }
    return RouteResult::failed();
  }

  // Sends one jog command; failed without a reply.
  static RouteResult sendJog(JogNeeds* server, std::uint8_t isJoint, std::uint8_t cmd) {
    const tagJOGCmd jog{isJoint, cmd};
    constexpr const char* kNoReply = "alloc_SetJOGCmd(&jogCmd, 0) error";
    if (done(server->kernel(), server->kernel().alloc_SetJOGCmd(&jog, 0), kNoReply)) return RouteResult::ok();
    return RouteResult::failed().withLog(kNoReply);
  }

  static std::uint8_t isJointByte(JogNeeds* server) {
    return server->coordinateMode() == kCoordinateJoint ? 1 : 0;
  }

  // The arm's stop; on a reply the arm is still (unless a start went out
  // meanwhile). False without a reply.
  static bool stopArm(JogNeeds* server) {
    PendantJogHold& hold = server->jogHold();
    const std::uint64_t starts = hold.starts(PendantJogHold::kArm);
    if (!sendJog(server, isJointByte(server), 0).isOk()) return false;
    hold.stopped(PendantJogHold::kArm, starts);
    return true;
  }

  // Both key arrays of `size` elements with no key pressed.
  static bool armReleased(const rapidjson::Value* pos, const rapidjson::Value* neg) {
    for (const rapidjson::Value* keys : {pos, neg}) {
      if (keys == nullptr || !keys->IsArray() || keys->Size() != kKeys) return false;
      for (const rapidjson::Value& key : keys->GetArray()) {
        if (pressed(key)) return false;
      }
    }
    return true;
  }

  // A report with every key released: the stop goes out whatever is
  // remembered (a start whose reply was lost, another pendant's press), and
  // every key is forgotten once it is taken.
  static bool releaseArm(JogNeeds* server) {
    PendantJogHold& hold = server->jogHold();
    if (!stopArm(server)) return false;
    for (int side = 0; side < 2; ++side) {
      for (int j = 0; j < kKeys; ++j) {
        if (hold.armKey(side * kKeys + j).exchange(0) != 0) {
          DATA_LOG(kInfo, side == 0 ? "posBtns[{}], set JOG break." : "negBtns[{}], set JOG break.", j);
        }
      }
    }
    return true;
  }

  static RouteResult panelJog(HttpRequest& request, JogNeeds* server) {
    PendantJogHold& hold = server->jogHold();
    if (request.isPost()) hold.reportFrom(request.peer);
    const Gate gate = jogGate(request, server);
    rapidjson::Document doc;
    bool parsed = false;
    if (RouteResult body = reportBody(request, gate, hold.held(PendantJogHold::kArm), doc, parsed); !body.isOk()) {
      return body;
    }
    const rapidjson::Value* pos = parsed ? member(doc, "posBtns") : nullptr;
    const rapidjson::Value* neg = parsed ? member(doc, "negBtns") : nullptr;
    if (parsed && armReleased(pos, neg)) {
      const bool ok = releaseArm(server);
      if (gate != Gate::kServed) return gateReply(gate);
      return RouteResult::answered(ok ? kStatusTrue : kStatusFalse);
    }
    if (gate != Gate::kServed) return gateReply(gate);
    if (pos == nullptr || neg == nullptr || !pos->IsArray() || !neg->IsArray() || pos->Size() != kKeys ||
        neg->Size() != kKeys) {
      return keysFault(doc);
    }
    const int mode = server->coordinateMode();
    const bool tool = mode == kCoordinateTool;
    const std::uint8_t isJoint = isJointByte(server);
    bool ok = true;
    bool handled = false;
    for (int j = 0; j < kKeys && !handled; ++j) {
      for (int side = 0; side < 2 && !handled; ++side) {
        std::atomic<std::uint8_t>& remembered = hold.armKey(side * kKeys + j);
        const rapidjson::Value& key = (side == 0 ? *pos : *neg)[static_cast<rapidjson::SizeType>(j)];
        if (remembered.load() == 0 || pressed(key)) continue;
        handled = true;
        ok = stopArm(server);
        if (ok) {
          remembered = 0;
          DATA_LOG(kInfo, side == 0 ? "posBtns[{}], set JOG break." : "negBtns[{}], set JOG break.", j);
        }
      }
    }
    for (int k = 0; k < kKeys && !handled; ++k) {
      for (int side = 0; side < 2 && !handled; ++side) {
        std::atomic<std::uint8_t>& remembered = hold.armKey(side * kKeys + k);
        const rapidjson::Value& key = (side == 0 ? *pos : *neg)[static_cast<rapidjson::SizeType>(k)];
        if (remembered.load() != 0 || !pressed(key)) continue;
        handled = true;
        if (tool || k >= kKernelKeys) {
          DATA_LOG(kWarn, "jog key {} not served in coordinate mode {}, nothing sent", k, mode);
          ok = false;
          break;
        }
        // Held from before the send: a stop from the deadman may come while
        // the start is still on its way.
        hold.startSending(PendantJogHold::kArm);
        ok = sendJog(server, isJoint, static_cast<std::uint8_t>(2 * k + 1 + side)).isOk();
        if (ok) remembered = 1;
      }
    }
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

  // One auxiliary-axis command; true with a reply.
  [[nodiscard]] static bool sendAux(JogNeeds* server, std::uint32_t code, std::int32_t i, float f, bool isFloat) {
    stTramletCmd cmd{code, {0}, 0};
    if (isFloat) {
      cmd.value.f = f;
    } else {
      cmd.value.i = i;
    }
    return done(server->kernel(), server->kernel().alloc_SetExterAxisCmd(cmd, 0), "alloc_SetExterAxisCmd(cmd) error");
  }

  // True when the kernel took the move.
  static bool auxMove(JogNeeds* server, int direction) {
    server->jogHold().startSending(PendantJogHold::kAux);
    switch (server->jogMode()) {
      case kJog:
        return sendAux(server, kAuxJog, direction, 0.0f, false);
      case kStep:
        return sendAux(server, kAuxStep, 0, static_cast<float>(direction) * server->inchParams().distanceMM, true);
      default:
        return sendAux(server, 0, 0, 0.0f, false);
    }
  }

  // True when the kernel took the stop.
  static bool auxStop(JogNeeds* server) {
    PendantJogHold& hold = server->jogHold();
    const std::uint64_t starts = hold.starts(PendantJogHold::kAux);
    if (!sendAux(server, kAuxJog, 0, 0.0f, false)) return false;
    hold.stopped(PendantJogHold::kAux, starts);
    return true;
  }

  static RouteResult panelExterJog(HttpRequest& request, JogNeeds* server) {
    PendantJogHold& hold = server->jogHold();
    if (request.isPost()) hold.reportFrom(request.peer);
    const Gate gate = jogGate(request, server);
    rapidjson::Document doc;
    bool parsed = false;
    if (RouteResult body = reportBody(request, gate, hold.held(PendantJogHold::kAux), doc, parsed); !body.isOk()) {
      return body;
    }
    const int p = parsed ? firstKey(member(doc, "posBtns")) : -1;
    const int n = parsed ? firstKey(member(doc, "negBtns")) : -1;
    std::atomic<std::uint8_t>& posBtnLast = hold.auxKey(true);
    std::atomic<std::uint8_t>& negBtnLast = hold.auxKey(false);
    if (gate != Gate::kServed) {
      // A release still stops the jog this pendant started; the answer is
      // the refusal whether or not the stop was taken.
      if (p == 0 && n == 0) {
        static_cast<void>(auxStop(server));
        hold.forgetKeys(PendantJogHold::kAux);
      }
      return gateReply(gate);
    }
    if (p < 0 || n < 0) return keysFault(doc);
    DATA_LOG(kInfo, "posBtn: {} -> {}, negBtn: {} -> {}", posBtnLast.load(), p, negBtnLast.load(), n);
    // The keys are remembered whether or not the command was taken; the
    // answer says whether the one command sent was.
    bool ok = true;
    if (p == 0 && n == 0) {
      // Every key released: the stop, whatever is remembered.
      ok = auxStop(server);
      hold.forgetKeys(PendantJogHold::kAux);
    } else if (posBtnLast != 0) {
      if (p == 0) {
        ok = auxStop(server);
        posBtnLast = 0;
      } else if (negBtnLast != 0 && n == 0) {
        ok = auxStop(server);
        negBtnLast = 0;
      } else if (negBtnLast == 0 && n != 0) {
        ok = auxMove(server, -1);
        negBtnLast = 1;
      }
    } else if (negBtnLast != 0) {
      if (n == 0) {
        ok = auxStop(server);
        negBtnLast = 0;
      } else if (p != 0) {
        ok = auxMove(server, 1);
        posBtnLast = 1;
      }
    } else if (p != 0) {
      ok = auxMove(server, 1);
      posBtnLast = 1;
    } else if (n != 0) {
      ok = auxMove(server, -1);
      negBtnLast = 1;
    }
    return RouteResult::answered(ok ? kStatusTrue : kStatusFalse);
  }

  static RouteResult sendInching(JogNeeds* server, std::uint32_t isInch) {
    tagINCHParams& inch = server->inchParams();
    inch.isInch = isInch;
    RouteResult taken = sent(server->kernel(), server->kernel().alloc_SetINCHParams(&inch, false),
                             "alloc_SetINCHParams(&server->m_INCHParams, 0) error");
    DATA_LOG(kInfo, "[{}],isInch: {}, distanceMM: {},  distanceANG: {}", "setJogMode", inch.isInch, inch.distanceMM,
             inch.distanceANG);
    return taken;
  }

  static RouteResult setJogMode(HttpRequest& request, JogNeeds* server) {
    if (!request.isPost()) return postOnly();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    if (server->controlType() != DataModes::kControlAuto) {
      // A mode whose inching the kernel did not take is not noted: the next
      // request sends it again.
      if (memberIs(doc, "jogMode", "jog")) {
        if (server->jogMode() != kJog) {
          if (RouteResult r = sendInching(server, 0); !r.isOk()) return r;
        }
        server->setJogMode(kJog);
      } else if (memberIs(doc, "jogMode", "step")) {
        const tagINCHParams& inch = server->inchParams();
        if (server->jogMode() != kStep || inch.distanceMM != distanceMM || inch.distanceANG != distanceANG) {
          if (RouteResult r = sendInching(server, 1); !r.isOk()) return r;
          distanceMM = inch.distanceMM;
          distanceANG = inch.distanceANG;
        }
        server->setJogMode(kStep);
      } else {
        DATA_LOG(kInfo, "Receive invalid jog mode, set to default");
        server->setJogMode(0);
      }
    }
    return RouteResult::answered("{\"value\":true}");
  }
};

void registerJogRoutes(FamilyRoutes<JogNeeds>& table) {
  table.add("panel", "jog", &JogRoutes::panelJog);
  table.add("panel", "auxJog", &JogRoutes::panelExterJog);
  table.add("interface", "jogMode", &JogRoutes::setJogMode);
}
