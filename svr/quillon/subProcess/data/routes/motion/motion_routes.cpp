// interface/go, interface/auxGo, interface/moveJ and interface/trace: moves
// of the arm on request of the pendant and PC tools, and the motion-done
// query.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/common/protocol/axes_group_ref.h"
#include "utils/json/project_structure.h"
#include "svr/quillon/subProcess/data/aux_axis_status.h"
#include "svr/quillon/subProcess/data/data_exchange_limit.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/motion/motion_needs.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"
#include "svr/quillon/subProcess/data/speed_ratio.h"
#include "svr/quillon/subProcess/data/routes/mode_refusal.h"

namespace {

using namespace route_support;

constexpr std::uint8_t kModeJump = 0;
constexpr std::uint8_t kModeGo = 1;
constexpr std::uint8_t kModeMove = 2;
constexpr std::uint8_t kModeJoints = 4;
constexpr std::uint32_t kAuxMove = 8;
constexpr int kJoint3 = 2;
constexpr std::size_t kMaxPoses = 255;
constexpr int kQueueIndexBytes = 8;
// The stop pose clears outputs 0 to this one.
constexpr int kStopPoseOutputs = 10;
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
// A poll the kernel does not answer within this is only repeated: the wait
// stays responsive to a stop of the sub-process.
constexpr int kPollExchangeUs = 250'000;
constexpr const char* kStatusTrueText = "{\"status\":\"true\"}";

// One pose of a list, as the thread runs it.
struct Pose {
  std::uint8_t arm = 1;
  tagPTPCmd move{};
  std::uint8_t tool = 0;
  std::uint8_t user = 0;
};

// What the pose-list thread needs, copied on the event loop.
struct PoseRun {
  std::uint8_t ratio = 0;
  tagPTPJointParams joint{};
  tagPTPCoordinateParams coordinate{};
  st_coord tools[kFrameCount]{};
  st_coord users[kFrameCount]{};
  std::vector<Pose> poses;
};

// A number member as double: ok, missing, or failed without a reason when it
// holds something else.
RouteResult numberMember(const rapidjson::Value& object, const char* name, double& out) {
  const rapidjson::Value* v = member(object, name);
  if (v == nullptr) return missing(object, name);
  if (!v->IsNumber()) return RouteResult::failed();
  out = v->GetDouble();
  return RouteResult::ok();
}

// An optional int member: ok when absent, else memberInt.
RouteResult optionalInt(const rapidjson::Value& object, const char* name, int& out) {
  if (member(object, name) == nullptr) return RouteResult::ok();
  return memberInt(object, name, out);
}

// The queued index of a reply to a queued command; false without one.
bool queuedIndex(const Packet* reply, std::uint64_t& index) {
  if (reply == nullptr || reply->paramBytes() < kQueueIndexBytes) return false;
  std::memcpy(&index, reply->params, sizeof index);
  return true;
}

}  // namespace

struct MotionRoutes {
  // Drag-teach release, the first step of every move. Failed when the
  // kernel did not take the release: drag teaching may still hold the arm.
  static RouteResult releaseDrag(MotionNeeds* server) {
    if (server->dragMode() == DataModes::kDragOn) {
      RouteResult released = sent(server->kernel(), server->kernel().alloc_SetDragTeachEnabled(1),
                                  "alloc_SetDragTeachEnabled(kAlgsDragDisable) error");
      if (!released.isOk()) return released;
    }
    server->setDragMode(DataModes::kDragOff);
    robotMap::instance().storeWord(robot_map::kDragMode, DataModes::kDragOff);
    return RouteResult::ok();
  }

  // Stop-clear, start, speed ratio, joint and Cartesian parameters. Ends at
  // the first the kernel did not take: a move after it would run with the
  // parameters of before, or not at all.
  static RouteResult sendRunParams(
      MotionNeeds* server, std::uint8_t ratio, const tagPTPJointParams& joint, const tagPTPCoordinateParams& coordinate,
      const char* ratioError = "alloc_SetSpeedFactorParams(server->reader().paramsSpeedFactor(), 0) error") {
    PluginBase& k = server->kernel();
    if (RouteResult r = sent(k, k.alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"); !r.isOk()) {
      return r;
    }
    if (RouteResult r = sent(k, k.alloc_SetQueuedCmdStartExec(), "alloc_SetQueuedCmdStartExec() error"); !r.isOk()) {
      return r;
    }
    if (RouteResult r = sent(k, k.alloc_SetSpeedFactorParams(ratio, false), ratioError); !r.isOk()) return r;
    if (RouteResult r = sent(k, k.alloc_SetPTPJointParams(&joint, 0),
                             "alloc_SetPTPJointParams(server->reader().paramsPTPJoint(), 0) error");
        !r.isOk()) {
      return r;
    }
    return sent(k, k.alloc_SetPTPCoordinateParams(&coordinate, 0),
                "alloc_SetPTPCoordinateParams(server->reader().paramsPTPCoordinate(), 0) error");
  }

  // The ratio as stored now: a remote client's SpeedFactor changes the file.
  static RouteResult sendRunParams(MotionNeeds* server) {
    JsonProjectReader& reader = server->reader();
    reader.st_common_load();
    return sendRunParams(server, speedRatioByte(reader.paramsSpeedFactor()), *reader.paramsPTPJoint(),
                         *reader.paramsPTPCoordinate());
  }

  // Frame `index` of the table into the current record; an enabled entry is
  // sent queued. Other indices do nothing. Failed when the kernel did not
  // take the frame: the move would run in the frame of before.
  static RouteResult sendFrame(MotionNeeds* server, const st_coord* table, int index, bool user, const char* line) {
    if (index < 0 || index >= kFrameCount) return RouteResult::ok();
    RouteResult result = RouteResult::ok();
    server->editFrames([&](tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame) {
      tagCoordParamsFull& frame = user ? userFrame : toolFrame;
      if (!copyFrame(table, index, frame)) return;
      result = user ? sent(server->kernel(), server->kernel().alloc_SetUserCoordParams(&frame, true),
                           "alloc_SetUserCoordParams(&userParams, isQueue) error")
                    : sent(server->kernel(), server->kernel().alloc_SetToolCoordParams(&frame, true),
                           "alloc_SetToolCoordParams(&toolParams, isQueue) error");
      if (line != nullptr) DATA_LOG(kInfo, line, index, result.isOk());
    });
    return result;
  }

  static RouteResult sendArm(MotionNeeds* server, std::uint8_t arm, const char* line) {
    RouteResult result = sent(server->kernel(), server->kernel().alloc_SetArmOrientation(static_cast<char>(arm), 1),
                              "alloc_SetArmOrientation(armOrientation, isQueue) error");
    DATA_LOG(kInfo, line, arm);
    return result;
  }

  // The motion-done query (GET of go, auxGo, moveJ).
  static RouteResult motionDone(MotionNeeds* server) {
    Packet* reply = server->kernel().alloc_GetCmdAllDone();
    if (reply == nullptr) {
      DATA_LOG(kError, "alloc_GetStopStatus error");
      return RouteResult::answered(false);
    }
    const int value = reply->paramBytes() >= 1 ? reply->params[0] : -1;
    server->kernel().freePluginPacket(reply);
    if (value == 1) return RouteResult::answered("{\"value\":true}");
    if (value == 0) return RouteResult::answered("{\"value\":false}");
    return RouteResult::answered(false);
  }

  // Body read and switch check; ok to go on, else the result to return.
  static RouteResult prologue(HttpRequest& request, MotionNeeds* server, rapidjson::Document& doc) {
    DATA_LOG(kInfo, "start runto cmd...");
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    if (server->switchState() != DataModes::kSwitchEnabled) {
      return refusedByMode(request.uri, RefusingMode::kSwitchNotEnabled);
    }
    return RouteResult::ok();
  }

  // The move mode: ok, missing, or failed without a reason for another value.
  static RouteResult modeOf(const rapidjson::Value& doc, std::uint8_t& mode) {
    if (memberIs(doc, "mode", "go")) {
      mode = kModeGo;
    } else if (memberIs(doc, "mode", "move")) {
      mode = kModeMove;
    } else if (memberIs(doc, "mode", "jump")) {
      mode = kModeJump;
    } else {
      return member(doc, "mode") == nullptr ? missing(doc, "mode") : RouteResult::failed();
    }
    return RouteResult::ok();
  }

  // The point-to-point recipe up to the move itself; ok, or failed for a
  // malformed member (nothing further sent).
  static RouteResult pointToPoint(MotionNeeds* server, const rapidjson::Document& doc, bool go) {
    if (RouteResult released = releaseDrag(server); !released.isOk()) return released;
    tagPTPCmd move{};
    double x = 0, y = 0, z = 0, r = 0;
    if (RouteResult mode = modeOf(doc, move.ptpMode); !mode.isOk()) return mode;
    const std::pair<const char*, double*> coordinates[] = {{"x", &x}, {"y", &y}, {"z", &z}, {"a", &r}};
    for (const auto& [name, out] : coordinates) {
      if (RouteResult read = numberMember(doc, name, *out); !read.isOk()) return read;
    }
    move.x = static_cast<float>(x);
    move.y = static_cast<float>(y);
    move.z = static_cast<float>(z);
    move.r = static_cast<float>(r);

    JsonProjectReader& reader = server->reader();
    const int ratio = reader.paramsSpeedFactor();
    if (RouteResult params = sendRunParams(server); !params.isOk()) return params;

    if (move.ptpMode == kModeJump) {
      const double* limits = reader.structure->limits[kJoint3];
      tagPTPJump2Params jump{};
      jump.startJumpHeight = static_cast<float>(limits[1] - limits[0]);
      jump.endJumpHeight = jump.startJumpHeight;
      jump.zLimit = static_cast<float>(limits[1]);
      RouteResult heights =
          sent(server->kernel(), server->kernel().alloc_SetPTPJump2Params(&jump, true), "alloc_SetPTPJump2Params(param, true) error");
      if (!heights.isOk()) return heights;
      DATA_LOG(kInfo, "[{}], set runto -> JUMP,manualRatio: {},startJumpHeight: {}, endJumpHeight: {}, zLimit: {} .",
               go ? "httpMoveCmd" : "httpMoveCmdAux", ratio, jump.startJumpHeight, jump.endJumpHeight, jump.zLimit);
    }

    if (const rapidjson::Value* arm = member(doc, "armOrientation"); arm != nullptr && arm->IsString()) {
      RouteResult armSent =
          sendArm(server, std::strcmp(arm->GetString(), "left") == 0 ? 0 : 1, "http_go: armOrientation: {}");
      if (!armSent.isOk()) return armSent;
    }

    int tool = 0;
    if (RouteResult read = optionalInt(doc, "tool", tool); !read.isOk()) return read;
    if (RouteResult r = sendFrame(server, reader.toolCoord, tool, false, "http_go:tool index : {}, isok: {}"); !r.isOk()) {
      return r;
    }
    int user = 0;
    if (RouteResult read = optionalInt(doc, "user", user); !read.isOk()) return read;
    if (RouteResult r = sendFrame(server, reader.userCoord, user, true, "http_go:user index : {}, isok: {}"); !r.isOk()) {
      return r;
    }
    return sent(server->kernel(), server->kernel().alloc_SetPTPCmd(&move, 1), "alloc_SetPTPCmd(&params, isQueue) error");
  }

  // A move asked for in an alarm would be answered and never run: it is
  // refused, answered {"status":false}. True when refused.
  static bool refusedInAlarm(MotionNeeds* server, const char* route) {
    if (!server->inAlarm()) return false;
    DATA_LOG(kError, "[{}], move refused: the robot is in alarm", route);
    return true;
  }

  static RouteResult stopMove(MotionNeeds* server, const std::string& value) {
    RouteResult stopped =
        sent(server->kernel(), server->kernel().alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error");
    DATA_LOG(kInfo, "Stop MovJ......:{}", value);
    return stopped;
  }

  // After a stop of go: the frames of the saved selection, sent whether or
  // not they are enabled. Both are sent; failed when either was not taken.
  static RouteResult restoreFrames(MotionNeeds* server) {
    RouteResult result = RouteResult::ok();
    JsonProjectReader& reader = server->reader();
    const int user = reader.temp.user;
    const int tool = reader.temp.tool;
    server->editFrames([&](tagCoordParamsFull& userFrame, tagCoordParamsFull& toolFrame) {
      if (user >= 0 && user < kFrameCount) copyFrame(reader.userCoord, user, userFrame);
      if (tool >= 0 && tool < kFrameCount) copyFrame(reader.toolCoord, tool, toolFrame);
      userFrame.index = static_cast<std::uint32_t>(user);
      toolFrame.index = static_cast<std::uint32_t>(tool);
      DATA_LOG(kInfo, "ALL User Tool");
      RouteResult userSent = sent(server->kernel(), server->kernel().alloc_SetUserCoordParams(&userFrame, false),
                                  "alloc_SetUserCoordParams(&userParams, isQueue) error");
      DATA_LOG(kInfo, "test Tool");
      RouteResult toolSent = sent(server->kernel(), server->kernel().alloc_SetToolCoordParams(&toolFrame, false),
                                  "alloc_SetToolCoordParams(&toolParams, isQueue) error");
      result = !userSent.isOk() ? std::move(userSent) : std::move(toolSent);
    });
    DATA_LOG(kInfo, "ALL User Tool  {},{}", user, tool);
    return result;
  }

  static RouteResult httpMoveCmd(HttpRequest& request, MotionNeeds* server) {
    if (request.isGet()) return motionDone(server);
    if (!request.isPost()) return RouteResult::ok();
    if (AxesGroupRef* record = server->robotData()) {
      if (std::atomic_ref<std::uint32_t>(record->m_CollisionWord).load(std::memory_order_relaxed) != 0) return RouteResult::ok();
    }
    rapidjson::Document doc;
    if (RouteResult result = prologue(request, server, doc); !result.isOk()) return result;
    const rapidjson::Value* value = member(doc, "value");
    if (value == nullptr) return missing(doc, "value");
    if (!value->IsBool()) return RouteResult::failed();
    if (!value->GetBool()) {
      // The frames are restored also after a stop the kernel did not take.
      RouteResult stopped = stopMove(server, "false");
      RouteResult restored = restoreFrames(server);
      if (!stopped.isOk()) return stopped;
      if (!restored.isOk()) return restored;
      return RouteResult::answered(kStatusTrueText);
    }
    if (refusedInAlarm(server, "httpMoveCmd")) return RouteResult::answered(false);
    if (RouteResult moved = pointToPoint(server, doc, true); !moved.isOk()) return moved;
    return RouteResult::answered(true);
  }

  static RouteResult httpMoveCmdAux(HttpRequest& request, MotionNeeds* server) {
    if (request.isGet()) return motionDone(server);
    if (!request.isPost()) return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult result = prologue(request, server, doc); !result.isOk()) return result;
    const rapidjson::Value* value = member(doc, "value");
    if (value == nullptr) return missing(doc, "value");
    if (value->IsNull()) return RouteResult::failed();
    const std::string text = value->IsString() ? value->GetString() : "";
    if (text != "true") {
      // The auxiliary axis is stopped also when the arm's stop was not taken.
      RouteResult stopped = stopMove(server, text);
      RouteResult auxStopped =
          sent(server->kernel(), server->kernel().alloc_SetExterAxisCmd(stTramletCmd{aux_axis::kStop, {0}, 0}, 0),
               "alloc_SetExterAxisCmd(cmd) error");
      if (!stopped.isOk()) return stopped;
      if (!auxStopped.isOk()) return auxStopped;
      return RouteResult::answered(kStatusTrueText);
    }
    double aux = 0;
    if (RouteResult r = numberMember(doc, "aux1", aux); !r.isOk()) return r;
    if (refusedInAlarm(server, "httpMoveCmdAux")) return RouteResult::answered(false);
    if (RouteResult moved = pointToPoint(server, doc, false); !moved.isOk()) return moved;
    stTramletCmd cmd{kAuxMove, {0}, 0};
    cmd.value.f = static_cast<float>(aux);
    if (RouteResult r = sent(server->kernel(), server->kernel().alloc_SetExterAxisCmd(cmd, 0), "alloc_SetExterAxisCmd(cmd) error");
        !r.isOk()) {
      return r;
    }
    return RouteResult::answered(kStatusTrueText);
  }

  static RouteResult httpMoveJCmd(HttpRequest& request, MotionNeeds* server) {
    if (request.isGet()) return motionDone(server);
    if (!request.isPost()) return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult result = prologue(request, server, doc); !result.isOk()) return result;
    const rapidjson::Value* value = member(doc, "value");
    if (value == nullptr) return missing(doc, "value");
    if (value->IsNull()) return RouteResult::failed();
    const std::string text = value->IsString() ? value->GetString() : "";
    if (text != "true") {
      if (RouteResult stopped = stopMove(server, text); !stopped.isOk()) return stopped;
      return RouteResult::answered(kStatusTrueText);
    }
    if (refusedInAlarm(server, "httpMoveJCmd")) return RouteResult::answered(false);
    if (RouteResult released = releaseDrag(server); !released.isOk()) return released;
    const rapidjson::Value* joint = member(doc, "joint");
    if (joint == nullptr) return missing(doc, "joint");
    if (!joint->IsArray() || joint->Size() <= 3) return RouteResult::failed();
    float angles[4];
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
      if (!asFloat((*joint)[i], angles[i])) return notANumber("joint");
    }
    tagPTPCmd move{kModeJoints, angles[0], angles[1], angles[2], angles[3]};
    if (RouteResult params = sendRunParams(server); !params.isOk()) return params;
    if (RouteResult moved = sent(server->kernel(), server->kernel().alloc_SetPTPCmd(&move, 1),
                                 "alloc_SetPTPCmd(&params, isQueue) error");
        !moved.isOk()) {
      return moved;
    }
    return RouteResult::answered(true);
  }

  // A pose list: an array of at most 255 objects, each with `coordinate`
  // (at least four numbers a float holds) and numeric `tool` and `user` when
  // present. A list turned down names which pose and member is at fault.
  static RouteResult readPoses(const rapidjson::Document& doc, std::vector<Pose>& poses) {
    if (!doc.IsArray()) return RouteResult::failed("the request body is not a JSON array of poses");
    if (doc.Size() > kMaxPoses) {
      return RouteResult::failed("the list holds " + std::to_string(doc.Size()) + " poses; at most " +
                                 std::to_string(kMaxPoses) + " are taken");
    }
    for (rapidjson::SizeType n = 0; n < doc.Size(); ++n) {
      if (RouteResult read = readPose(doc[n], poses); !read.isOk()) {
        return RouteResult::failed("pose " + std::to_string(n) + ": " + read.reason());
      }
    }
    return RouteResult::ok();
  }

  static RouteResult readPose(const rapidjson::Value& element, std::vector<Pose>& poses) {
    if (!element.IsObject()) return RouteResult::failed("it is not a JSON object");
    const rapidjson::Value* coordinate = member(element, "coordinate");
    if (coordinate == nullptr) return missing(element, "coordinate");
    if (!coordinate->IsArray() || coordinate->Size() < 4) {
      return RouteResult::failed("member \"coordinate\" is not an array of 4 numbers");
    }
    float values[4];
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
      if (!asFloat((*coordinate)[i], values[i])) return notANumber("coordinate");
    }
    int tool = 0;
    int user = 0;
    if (RouteResult r = optionalInt(element, "tool", tool); !r.isOk()) return r;
    if (RouteResult r = optionalInt(element, "user", user); !r.isOk()) return r;
    Pose pose;
    pose.arm = memberIs(element, "armOrientation", "left") ? 0 : 1;
    pose.move = {kModeMove, values[0], values[1], values[2], values[3]};
    pose.tool = static_cast<std::uint8_t>(tool);
    pose.user = static_cast<std::uint8_t>(user);
    poses.push_back(pose);
    return RouteResult::ok();
  }

  static RouteResult RunToMorePose(HttpRequest& request, MotionNeeds* server) {
    if (server->traceBusy()) {
      DATA_LOG(kInfo, "[{}] ,this is same req,return ......", "RunToMorePose");
      return RouteResult::failed("a pose list is still running; this one is not taken");
    }
    DATA_LOG(kInfo, "start RunTo more pose......");
    if (!request.isPost()) {
      return RouteResult::answered("{\"status\":\"false\"}");
    }
    server->setTraceBusy(true);
    rapidjson::Document doc;
    PoseRun run;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) {
      server->setTraceBusy(false);
      return body;
    }
    if (RouteResult read = readPoses(doc, run.poses); !read.isOk()) {
      server->setTraceBusy(false);
      return read;
    }
    for (const Pose& pose : run.poses) {
      DATA_LOG(kInfo, "tool: {}", pose.tool);
      DATA_LOG(kInfo, "user: {}", pose.user);
    }
    JsonProjectReader& reader = server->reader();
    reader.st_common_load();
    run.ratio = speedRatioByte(reader.paramsSpeedFactor());
    run.joint = *reader.paramsPTPJoint();
    run.coordinate = *reader.paramsPTPCoordinate();
    std::copy(std::begin(reader.toolCoord), std::end(reader.toolCoord), run.tools);
    std::copy(std::begin(reader.userCoord), std::end(reader.userCoord), run.users);

    // The thread before has cleared the busy flag: it is at its end.
    server->startTraceThread(
        [server, run = std::move(run)]() mutable { handleRunToMorePoseThread(server, std::move(run)); });
    return RouteResult::answered(kStatusTrueText);
  }

  // Polls the queue until the move with `queued` has begun, or with
  // untilFinished until the queue has run empty after it (true), or an alarm
  // or a disabled robot ends the wait, or the sub-process stops.
  static bool waitForMove(MotionNeeds* server, std::uint64_t queued, const char* who = "handleRunToMorePoseThread",
                          bool untilFinished = false) {
    DATA_LOG(kInfo, "wait cmd is done ...");
    ExchangeLimit limit(kPollExchangeUs);
    bool reached = false;
    while (server->loopRunning()) {
      std::this_thread::sleep_for(kPollPeriod);
      if (!server->loopRunning()) return false;
      std::uint64_t current = 0;
      Packet* reply = server->kernel().alloc_GetQueuedCmdCurrentIndex();
      const bool got = queuedIndex(reply, current);
      if (reply != nullptr) server->kernel().freePluginPacket(reply);
      if (!got) continue;
      if (server->getAlarmStatus() != 0) {
        DATA_LOG(kInfo, "is alarm, break");
        return false;
      }
      if (Packet* enabled = server->kernel().alloc_GetHHTTrigOutputEnabled()) {
        const bool disabled = enabled->paramBytes() >= 1 && enabled->params[0] != 0;
        server->kernel().freePluginPacket(enabled);
        if (disabled) {
          DATA_LOG(kInfo, "is disable, break");
          return false;
        }
      }
      if (current >= queued && !reached) {
        DATA_LOG(kInfo, " *** [{}], run to Cmd is Done, queuedCmdCurrentIndex: {}, queuedCmdIndex : {} ***",
                 who, current, queued);
        if (!untilFinished) return true;
        reached = true;
      }
      // A move's alarm may come while it runs: the wait lasts to its end.
      if (reached) {
        Packet* done = server->kernel().alloc_GetCmdAllDone();
        const bool finished = done != nullptr && done->paramBytes() >= 1 && done->params[0] != 0;
        if (done != nullptr) server->kernel().freePluginPacket(done);
        if (finished) return true;
      }
    }
    return false;
  }

  static int handleRunToMorePoseThread(MotionNeeds* server, PoseRun run) {
    // Poses without their parameters would run at the speeds of before.
    if (!sendRunParams(server, run.ratio, run.joint, run.coordinate).isOk()) {
      DATA_LOG(kError, "pose list ends: the motion kernel did not take its parameters");
      run.poses.clear();
    }
    for (const Pose& pose : run.poses) {
      if (!server->loopRunning()) break;
      // The list ends at an alarm: no pose of it waits in the queue to run
      // after the clear.
      if (server->getAlarmStatus() != 0) {
        DATA_LOG(kInfo, "pose list ends: an alarm is raised");
        break;
      }
      // A pose whose arm or frames the kernel did not take is not moved to:
      // it would be reached another way or in another frame.
      if (!sendArm(server, pose.arm, "run to: armOrientation: {}").isOk() ||
          !sendFrame(server, run.tools, pose.tool, false, nullptr).isOk() ||
          !sendFrame(server, run.users, pose.user, true, nullptr).isOk()) {
        DATA_LOG(kError, "pose list ends: the motion kernel did not take a pose's arm or frames");
        break;
      }
      Packet* reply = server->kernel().alloc_SetPTPCmd(&pose.move, 1);
      DATA_LOG(kInfo, "ptp cmd is sent ...");
      if (reply == nullptr) {
        DATA_LOG(kError, "alloc_SetPTPCmd(&params, isQueue) error");
        continue;
      }
      std::uint64_t queued = 0;
      const bool got = queuedIndex(reply, queued);
      server->kernel().freePluginPacket(reply);
      if (got && !waitForMove(server, queued, "handleRunToMorePoseThread", true)) {
        DATA_LOG(kInfo, "pose list ends before its last pose");
        break;
      }
    }
    DATA_LOG(kInfo, "over handle post req");
    server->setTraceBusy(false);
    return 1;
  }
};

namespace {

// The PTP move to the stop pose, waited for, then the queue cleared. No
// move goes out after a step the kernel did not take: it would run with the
// speeds, heights, arm or frames of before.
void singlePTPCmd(MotionNeeds* server, const stStopConf& conf) {
  JsonProjectReader& reader = server->reader();
  const auto untaken = [](const RouteResult& step) {
    if (step.isOk()) return false;
    DATA_LOG(kError, "[{}], no move to the stop pose: {}", "singlePTPCmd", step.reason());
    return true;
  };
  if (untaken(MotionRoutes::sendRunParams(server, conf.speed, *reader.paramsPTPJoint(), *reader.paramsPTPCoordinate(),
                                          "alloc_SetSpeedFactorParams(conf.speed, 0) error"))) {
    return;
  }
  tagPTPCmd move{kModeGo, conf.x, conf.y, conf.z, conf.a};
  if (std::strncmp(conf.mode, "jump", sizeof conf.mode) == 0) {
    move.ptpMode = kModeJump;
    if (conf.archIndex < kArchCount) {
      const st_arch& arch = reader.arch[conf.archIndex];
      const tagPTPJump2Params jump{arch.startHeight, arch.endHeight, arch.zLimit};
      if (untaken(sent(server->kernel(), server->kernel().alloc_SetPTPJump2Params(&jump, true),
                       "alloc_SetPTPJump2Params(param, true) error"))) {
        return;
      }
    }
  } else {
    DATA_LOG(kInfo, "[{}], set runto -> Go .", "singlePTPCmd");
  }
  if (untaken(MotionRoutes::sendArm(
          server, std::strncmp(conf.armOrientation, "left", sizeof conf.armOrientation) == 0 ? 0 : 1,
          "run to: armOrientation: {}"))) {
    return;
  }
  // Signed indices from the file: only 0..9 select an entry.
  if (untaken(MotionRoutes::sendFrame(server, reader.toolCoord, conf.tool, false, "run to: tool index : {}, isok: {}")) ||
      untaken(MotionRoutes::sendFrame(server, reader.userCoord, conf.user, true, "run to::user index : {}, isok: {}"))) {
    return;
  }
  Packet* reply = server->kernel().alloc_SetPTPCmd(&move, 1);
  DATA_LOG(kInfo, "ptp cmd is sent ...");
  if (reply == nullptr) {
    DATA_LOG(kError, "alloc_SetPTPCmd(&params, isQueue) error");
    return;
  }
  std::uint64_t queued = 0;
  const bool got = queuedIndex(reply, queued);
  server->kernel().freePluginPacket(reply);
  if (!got) return;
  MotionRoutes::waitForMove(server, queued, "singlePTPCmd");
  // Best effort: the move has ended or its wait was given up; a clear the
  // kernel did not take leaves only an empty queue uncleared.
  static_cast<void>(
      done(server->kernel(), server->kernel().alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
}

}  // namespace

int MotionNeeds::handleStopToPoseThread(MotionNeeds* server, const stStopConf& conf) {
  DATA_LOG(kInfo, "[{}], start handleStopToPoseThread", "handleStopToPoseThread");
  {
    ExchangeLimit limit(kPollExchangeUs);
    bool stopped = false;
    while (!stopped && server->loopRunning()) {
      // Repeated until the kernel reports the stop: a clear not taken is
      // sent again on the next round.
      static_cast<void>(
          done(server->kernel(), server->kernel().alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
      if (Packet* reply = server->kernel().alloc_GetStopStatus()) {
        stopped = reply->paramBytes() >= 1 && reply->params[0] != 0;
        server->kernel().freePluginPacket(reply);
      }
      DATA_LOG(kInfo, "wait Stop Status ...");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!stopped) return 0;
  }
  DATA_LOG(kInfo, "[{}], all cmd done.", "handleStopToPoseThread");
  if (server->getAlarmStatus() != 0) {
    DATA_LOG(kInfo, "[{}],  no run RUN TO", "handleStopToPoseThread");
  } else {
    DATA_LOG(kInfo, "[{}], first stop, then reset", "handleStopToPoseThread");
    singlePTPCmd(server, conf);
  }
  std::uint8_t* outputs = kernel_images::outputImage();
  // Without a core the stop is over as well: a set stop-in-progress byte
  // would refuse every later stop under remote control.
  if (outputs == nullptr) return 0;
  DATA_LOG(kInfo, "[{}],  clear io", "handleStopToPoseThread");
  for (int i = 0; i <= kStopPoseOutputs; ++i) std::atomic_ref<std::uint8_t>(outputs[i]).store(0, std::memory_order_relaxed);
  return conf.enable ? 1 : 0;
}

void registerMotionRoutes(FamilyRoutes<MotionNeeds>& table) {
  table.add("interface", "go", &MotionRoutes::httpMoveCmd);
  table.add("interface", "auxGo", &MotionRoutes::httpMoveCmdAux);
  table.add("interface", "moveJ", &MotionRoutes::httpMoveJCmd);
  table.add("interface", "trace", &MotionRoutes::RunToMorePose);
}
