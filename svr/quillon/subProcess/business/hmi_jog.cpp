// Jog mode of the panel: its parameters and the jog keys.
#include <rapidjson/document.h>

#include <algorithm>
#include <string>

#include "lib/common/util/json_util.h"
#include "install_paths.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/subProcess/business/hmi_log.h"
#include "svr/quillon/subProcess/business/hmi_registers.h"
#include "svr/quillon/subProcess/business/hmi_server.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace zelor::modules::service {

namespace {

// Size of the tool and user frame tables in reader_. An index outside 0..9 keeps the frame values
// that were last sent.
constexpr int kFrameTable = 10;
// Upper limit of the speed ratio, in percent.
constexpr int kMaxRatio = 100;

}  // namespace

// Puts the panel's jog registers into a known starting state: joint coordinates, tool and user
// frame 0, inching off with 1-degree and 1-mm steps, plus the kernel's current speed ratio and arm
// orientation. Without a core sub-process no register is touched. If fetching the speed factor
// fails, the ratio is written as 0.
void HmiServer::InitJogMode() {
  ISubProcess* core = subProcessFactory().getInterface(ISubProcess::CORE);
  if (core == nullptr) return;
  int ratio = 0;
  if (Packet* reply = alloc_GetSpeedFactorParams()) {
    ratio = reply->params[0];
    freePluginPacket(reply);
  } else {
    HMI_SAY("[HmiServer::InitJogMode] alloc_GetSpeedFactorParams() error\n");
  }
  const int arm = kernel_images::armOrientation(*core);
  writeReg(hmi_reg::kJogCoordinate, 0);
  writeReg(hmi_reg::kSpeedRatio, ratio);
  writeReg(hmi_reg::kTool, 0);
  writeReg(hmi_reg::kUser, 0);
  writeReg(hmi_reg::kArm, arm);
  writeReg(hmi_reg::kInchOn, 0);
  writeFloat(hmi_reg::kInchDegrees, 1.0f);
  writeFloat(hmi_reg::kInchMM, 1.0f);
  // isJoint_ 1 matches kJogCoordinate 0, the same pairing SetParamsRegs uses.
  isJoint_ = 1;
  arm_ = static_cast<std::uint8_t>(arm);
  HMI_SAY("[HmiServer::InitJogMode] : type: %d, ratio: %d, tool_index: %d, user_index: %d, arm: %d\n", 0, ratio, 0, 0,
          arm);
}

// The ratio joins the other members of the common settings file.
void HmiServer::storeRatio(int ratio) {
  const std::string path = std::string(zelor::paths::kProjectDir) + "/settings/common.json";
  rapidjson::Document doc;
  const int read = zelor::common::util::JsonUtil::readJsonFile(path.c_str(), doc);
  // A result of -1 starts an empty object. Any other nonzero result, or a document that is not an
  // object, returns without writing.
  if (read == -1) {
    doc.SetObject();
  } else if (read != 0 || !doc.IsObject()) {
    // Writing over an unreadable file would lose whatever it holds.
    HMI_SAY("[HmiServer::SetParamsRegs] %s is not a JSON object, ratio not stored\n", path.c_str());
    return;
  }
  if (doc.HasMember("ratio")) {
    doc["ratio"].SetInt(ratio);
  } else {
    doc.AddMember("ratio", ratio, doc.GetAllocator());
  }
  // The whole document is passed, so the file's other members go back out together with the ratio.
  if (zelor::common::util::JsonUtil::setSpeedFactor(doc, true) != 0) {
    HMI_SAY("[HmiServer::SetParamsRegs] writing %s failed\n", path.c_str());
  }
}

// Copies the frame at index from reader_'s tool table into currentTool_ and sends it to the
// kernel. An index out of range keeps the previous x, y, z and r and changes only the index; for
// example, 12 after 3 sends index 12 with frame 3's values.
void HmiServer::sendToolFrame(int index, int queued) {
  if (index >= 0 && index < kFrameTable) {
    const float* p = reader_.toolCoord[index].params;
    currentTool_ = {static_cast<std::uint32_t>(index), p[0], p[1], p[2], p[3]};
  }
  currentTool_.index = static_cast<std::uint32_t>(index);
  if (Packet* reply = alloc_SetToolCoordParams(&currentTool_, queued != 0)) {
    freePluginPacket(reply);
  } else {
    HMI_SAY("[HmiServer] alloc_SetToolCoordParams() error\n");
  }
}

// Works like sendToolFrame, using the user frame table and currentUser_.
void HmiServer::sendUserFrame(int index, int queued) {
  if (index >= 0 && index < kFrameTable) {
    const float* p = reader_.userCoord[index].params;
    currentUser_ = {static_cast<std::uint32_t>(index), p[0], p[1], p[2], p[3]};
  }
  currentUser_.index = static_cast<std::uint32_t>(index);
  if (Packet* reply = alloc_SetUserCoordParams(&currentUser_, queued != 0)) {
    freePluginPacket(reply);
  } else {
    HMI_SAY("[HmiServer] alloc_SetUserCoordParams() error\n");
  }
}

// Reads every jog parameter register and pushes it to the kernel: coordinate type, speed ratio
// (also stored in the settings file), tool and user frames, arm orientation and inching steps.
// Each send is independent, so a failed packet is logged and the rest still go out.
void HmiServer::SetParamsRegs() {
  // A register value of 0 sets isJoint_; any other value clears it.
  isJoint_ = readReg(hmi_reg::kJogCoordinate) == 0 ? 1 : 0;

  // A percentage: larger register values would wrap in the one-byte command.
  const int ratio = std::min(readReg(hmi_reg::kSpeedRatio), kMaxRatio);
  storeRatio(ratio);
  if (Packet* reply = alloc_SetSpeedFactorParams(static_cast<unsigned char>(ratio), false)) {
    freePluginPacket(reply);
  } else {
    HMI_SAY("[HmiServer] alloc_SetSpeedFactorParams() error\n");
  }

  const int tool = readReg(hmi_reg::kTool);
  sendToolFrame(tool, 0);
  const int user = readReg(hmi_reg::kUser);
  sendUserFrame(user, 0);
  HMI_SAY("user: [%d, %f, %f, %f, %f]\n", user, currentUser_.x, currentUser_.y, currentUser_.z, currentUser_.r);

  const int arm = readReg(hmi_reg::kArm);
  // arm_ follows the register only once the kernel has replied to the packet.
  if (Packet* reply = alloc_SetArmOrientation(static_cast<char>(arm), 1)) {
    arm_ = static_cast<std::uint8_t>(arm);
    freePluginPacket(reply);
  } else {
    HMI_SAY("[HmiServer] alloc_SetArmOrientation() error\n");
  }

  tagINCHParams inch{};
  inch.isInch = static_cast<std::uint32_t>(readReg(hmi_reg::kInchOn));
  inch.distanceMM = readFloat(hmi_reg::kInchMM);
  inch.distanceANG = readFloat(hmi_reg::kInchDegrees);
  if (Packet* reply = alloc_SetINCHParams(&inch, false)) {
    freePluginPacket(reply);
  } else {
    HMI_SAY("[HmiServer] alloc_SetINCHParams() error\n");
  }
  HMI_SAY("[HmiServer::SetParamsRegs] SetParams to regs: user_index:%d, tool_index:%d \n", user, tool);
}

// Samples every jog key in one holding-register read. A failed or short read counts every key as
// released. Every released key is armed again, so its next press can start a jog. DoJog takes
// index 2j as joint j's positive key and 2j+1 as its negative key.
void HmiServer::readKeys() {
  ModbusSrv* modbus = modbus_.load();
  std::uint16_t words[2 * hmi_reg::kJogAxes] = {};
  if (modbus == nullptr || modbus->ReadHoldRegs(hmi_reg::kJogPositiveFirst, 2 * hmi_reg::kJogAxes, words) !=
                               static_cast<int>(2 * sizeof words / sizeof words[0])) {
    for (int& key : keys_) key = 0;
  } else {
    for (int i = 0; i < 2 * hmi_reg::kJogAxes; ++i) keys_[i] = words[i] != 0 ? 1 : 0;
  }
  for (int i = 0; i < 2 * hmi_reg::kJogAxes; ++i) {
    if (keys_[i] == 0) armed_[i] = true;
  }
}

// Marks every key held now as spent, so keeping it down starts nothing. readKeys arms it again
// once it reads as released.
void HmiServer::disarmHeldKeys() {
  for (int i = 0; i < 2 * hmi_reg::kJogAxes; ++i) {
    if (keys_[i] != 0) armed_[i] = false;
  }
}

// Consumes a pending jogDropped_ exactly once through exchange, clears the local jog state without
// sending a stop packet, and disarms the held keys.
void HmiServer::takeDroppedJog() {
  if (!jogDropped_.exchange(false)) return;
  jogging_ = false;
  ready_ = false;
  jogCmd_ = 0;
  disarmHeldKeys();
}

// Runs one pass of the jog loop. With kJogEnable set, the first pass sends the parameters and
// enables through UpdateEnable, and every pass then runs DoJog. With kJogEnable clear, any jog is
// stopped and enabling is withdrawn. ready_ carries the preparation across passes, so
// SetParamsRegs runs again only after a stop, a refusal or a disable.
void HmiServer::IsJog() {
  DataSubProcess* server = data();
  if (server == nullptr) return;
  readKeys();
  takeDroppedJog();
  if (readReg(hmi_reg::kJogEnable) != 0) {
    if (!started_) {
      HMI_SAY("[HmiServer::IsJog] jog is start !\n");
      started_ = true;
    }
    if (!ready_) {
      SetParamsRegs();
      // Only a return value of 1 counts as acceptance.
      if (server->UpdateEnable(1) == 1) {
        HMI_SAY("ReadyJog ...\n");
        ready_ = true;
      } else {
        // Refused now, never carried out later: the register reads 0 until
        // the master asks again.
        HMI_SAY("Start Jog failed...\n");
        writeReg(hmi_reg::kJogEnable, 0);
        started_ = false;
        return;
      }
    }
    DoJog();
  } else {
    // Keys held across a disable start nothing when it ends.
    disarmHeldKeys();
    if (started_) {
      // Disabling ends the motion; the next start must send its jog afresh.
      if (jogging_ || jogHeld_.load()) stopJog(-1, 0, 0);
      HMI_SAY("stop jog , disable !\n");
      server->UpdateEnable(0);
      ready_ = false;
      started_ = false;
    }
  }
}

// Scans the joints in order and acts on the first one with a key down. Both of its keys at once
// stop everything, and an armed press sends a jog and returns. If no key is down, or every pressed
// key was skipped, a running jog is stopped after the loop.
void HmiServer::DoJog() {
  if (!ready_) return;
  for (int j = 0; j < hmi_reg::kJogAxes; ++j) {
    const int isPos = keys_[2 * j];
    const int isNeg = keys_[2 * j + 1];
    if (isPos == 0 && isNeg == 0) continue;
    if (isPos != 0 && isNeg != 0) {
      HMI_SAY("[HmiServer::DoJog is Error] [%d] isPos: %d,isNeg: %d !!!\n", j, isPos, isNeg);
      stopJog(j, isPos, isNeg);
      disarmHeldKeys();
      return;
    }
    // Commands count from 1: joint 0's positive key gives 1 and its negative key 2, and joint 2's
    // give 5 and 6.
    const auto cmd = static_cast<std::uint8_t>(isPos != 0 ? 2 * j + 1 : 2 * j + 2);
    // Another key while jogging switches the jog to it.
    if (jogging_ && cmd == jogCmd_) return;
    // Only a press starts a jog: a key left at 1 across a stop, a disable or
    // the jog enable does not.
    bool& armed = armed_[isPos != 0 ? 2 * j : 2 * j + 1];
    // A key still held from before starts nothing until it has been released.
    if (!armed) continue;
    armed = false;
    if (DataSubProcess* server = data()) {
      if (const char* why = server->safety().refusal(StartRoad::kJog)) {
        HMI_SAY("[HmiServer::DoJog] joint: %d, cmd: [%d]: jog refused: %s\n", j, cmd, why);
        continue;
      }
    }
    // The master that pressed this key holds the jog, whatever others write.
    const int key = isPos != 0 ? hmi_reg::kJogPositiveFirst + 2 * j : hmi_reg::kJogNegativeFirst + 2 * j;
    ModbusSrv* modbus = modbus_.load();
    // 0 stands for the holder when no Modbus server is attached.
    const std::uint64_t holder = modbus != nullptr ? modbus->keyPresser(key) : 0;
    const char* why = nullptr;
    if (!holderPresent(holder, &why)) {
      HMI_SAY("[HmiServer::DoJog] joint: %d, cmd: [%d]: the master that pressed the key %s, no jog\n", j, cmd, why);
      continue;
    }
    const tagJOGCmd jog{isJoint_, cmd};
    // Held from before the send: the deadman may stop it while it is on its way.
    jogHolder_ = holder;
    jogIsJoint_ = isJoint_;
    jogHeld_ = true;
    // Counting starts lets sendJogStop tell whether a new jog began while its stop was on the way.
    ++jogStarts_;
    if (Packet* reply = alloc_SetJOGCmd(&jog, 0)) {
      freePluginPacket(reply);
      jogging_ = true;
      jogCmd_ = cmd;
      if (isPos != 0) {
        HMI_SAY("+ Set jog:joint: %d, cmd: [%d]\n", j, cmd);
      } else {
        HMI_SAY("- Set jog: joint: %d, cmd: [%d]\n", j, cmd);
      }
    } else {
      HMI_SAY("[HmiServer] alloc_SetJOGCmd() error\n");
    }
    return;
  }
  // Reached only when no key started or kept a jog in this pass.
  if (jogging_) stopJog(-1, 0, 0);
}

// Sends a stop in the coordinate type of the last jog that was started. Returns false when the
// kernel gave no reply, leaving jogHeld_ set.
bool HmiServer::sendJogStop() {
  const std::uint64_t starts = jogStarts_.load();
  const tagJOGCmd stop{jogIsJoint_.load(), 0};
  Packet* reply = alloc_SetJOGCmd(&stop, 0);
  if (reply == nullptr) {
    HMI_SAY("[HmiServer] alloc_SetJOGCmd(stop) error\n");
    return false;
  }
  freePluginPacket(reply);
  // jogHeld_ is cleared only if no start came in after starts was taken. The second check sets it
  // again if a start lands right after the clear.
  if (jogStarts_.load() == starts) {
    jogHeld_ = false;
    if (jogStarts_.load() != starts) jogHeld_ = true;
  }
  return true;
}

// The local state is reset even when the stop packet failed. With ready_ false, IsJog prepares
// again before the next jog.
void HmiServer::stopJog(int joint, int isPos, int isNeg) {
  sendJogStop();
  jogging_ = false;
  ready_ = false;
  jogCmd_ = 0;
  HMI_SAY("joint: %d, cmd: %d,jog is stop !!!, isPos: %d, isNeg: %d\n", joint, 0, isPos, isNeg);
}

}  // namespace zelor::modules::service
