// Steps 3, 5, 6 and 9-11 of the 200 ms duty and the 50 ms remote Modbus IO
// relay. Everything here runs on the event loop.
#include <net/if.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/axes_group_ref.h"
#include "lib/common/router/message_router.h"
#include "lib/dnet/dnet.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/quillon.h"
#include "svr/quillon/subProcess/business/hmi_server.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/http/http_cmd_frame.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/data/duties/modbus_io_relay.h"
#include "svr/quillon/subProcess/data/network_text.h"
#include "svr/quillon/subProcess/data/kernel_reply.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"
#include "svr/quillon/subProcess/lua/lua_sub_process.h"

namespace {

using zelor::modules::router::MessageRouter;

constexpr int kLuaRunning = 1;
constexpr int kCollisionInput = 5;
constexpr int kAlarmIgnoredBit = 1 << 1;
constexpr unsigned char kHttpCmdChannel = 19;
constexpr std::uint16_t kSwitchCommand = 1;

constexpr const char* kEth2 = "eth2";
constexpr const char* kUdhcpcPidFile = "/var/run/lan_udhcpc.pid";
constexpr const char* kRenew = "SIGUSR1";
constexpr const char* kRelease = "SIGUSR2";
constexpr int kLinkUp = 0;
constexpr int kLinkDown = 1;
constexpr int kLinkUnknown = 2;
// A pid file is a number and a line end; anything longer is no pid.
constexpr std::size_t kPidFileMax = 32;

std::uint32_t loadRecordWord(std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_relaxed);
}

// The remote mode text of the status memory, compared within its 4 bytes.
bool remoteModeIs(const char* mode) {
  return std::strncmp(robotMap::instance().entry() + robot_map::kControlMode, mode, 4) == 0;
}

// The data server's settings; none when the sub-processes run under another
// factory than the data-server object (in-process tests).
DataSetting* dataSettings() {
  auto* quillon = dynamic_cast<Quillon*>(&subProcessFactory());
  return quillon != nullptr ? quillon->getSetting() : nullptr;
}

// The pid file's text, or "" when it cannot be read; never more than
// kPidFileMax + 1 bytes.
std::string readPidFile() {
  std::string text;
  if (std::FILE* f = std::fopen(kUdhcpcPidFile, "rb")) {
    char buffer[kPidFileMax + 1];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    text.assign(buffer, got);
    std::fclose(f);
  }
  return text;
}

}  // namespace

// 3. A script that ended by itself hands the robot back to manual. Whatever
// the remote mode, an ended script leaves neither the last debugger command
// nor the script word saying it runs. A failed interpreter's queue is the
// stop duty's.
void DataSubProcess::scriptEndDuty() {
  ISubProcess* luaProcess = subProcessFactory().getInterface(LUA);
  if (luaProcess == nullptr) return;
  const int status = lua_calls::runStatus();
  // Another reader (a route) may have taken the frame that said running: a
  // run that began since the last look and has ended is an end too.
  const auto* lua = dynamic_cast<const LuaSubProcess*>(luaProcess);
  const std::uint64_t runs = lua != nullptr ? lua->runsStarted() : luaRunsSeen_;
  const bool ranBetweenLooks = runs > luaRunsSeen_;
  luaRunsSeen_ = runs;
  const int last = ranBetweenLooks && status != kLuaRunning ? kLuaRunning : luaStatusLast_;
  luaStatusLast_ = status;
  robotMap& map = robotMap::instance();
  const std::int32_t word = map.loadWord(robot_map::kScriptStatus);
  const std::int32_t lastWord = scriptWordLast_;
  scriptWordLast_ = word;
  if (status == kLuaRunning) {
    const std::string command = lastDebuggerCommand();
    if (word == 0 && lastWord != 0 && (command == "start" || command == "run" || command == "suspend")) {
      // A road that only wrote the script word (a text command, a collision
      // stop) still owes the running program its stop.
      DATA_LOG(kInfo, "script word stopped while the program runs: stop it");
      lua_calls::stopProgram();
      setLastDebuggerCommand("stop");
      return;
    }
    AxesGroupRef* record = robotData_.load();
    if (record != nullptr && loadRecordWord(record->m_CollisionWord) != 0) {
      setLastDebuggerCommand("suspend");
    } else if (last == 0 || command == "start") {
      // A start route notes "start" after its handler: when the program ran
      // before that, the note came after this duty's "run".
      setLastDebuggerCommand("run");
    }
    return;
  }
  if (last != kLuaRunning) {
    settleScriptState();
    return;
  }
  setLastDebuggerCommand("stop");
  map.storeWord(robot_map::kScriptStatus, 0);
  // The conveyor tracking the program switched on ends with it; the queue's
  // stop below ends it too, but the text ports' program keeps its queue.
  // Best effort: no request waits here, and a kernel that did not take it
  // refuses the next tracked move with its alarm rather than moving.
  static_cast<void>(done(*this, alloc_stopsyncCnv(false), "alloc_stopsyncCnv(false) error"));
  if (remoteModeIs("tcp")) return;

  DATA_LOG(kInfo, ".......lua auto stop!,status:{}, statusLast:{}", status, last);
  // Best effort: no request waits on this duty, and each lost command is
  // logged; the next start or move sends the queue clear, its mode and its
  // parameters again.
  static_cast<void>(done(*this, alloc_SetControlType(static_cast<char>(kControlManual)),
                      "alloc_SetControlType(controlType_manual) error"));
  controlType_ = kControlManual;
  map.storeWord(robot_map::kControlType, kControlManual);
  static_cast<void>(done(*this, alloc_SetQueuedCmdStopClear(), "alloc_SetQueuedCmdStopClear() error"));
  jsonReader.st_collision_load();
  static_cast<void>(done(*this, alloc_SetTorDiffParams(jsonReader.GetTorDiffParams(), false),
                      "alloc_SetTorDiffParams(server->jsonReader.GetTorDiffParams(), 0) error"));
  setUserToolCoord(jsonReader.temp);
}

// 5. The collision on Modbus discrete input 5.
void DataSubProcess::collisionInputDuty() {
  AxesGroupRef* record = robotData_.load();
  if (record == nullptr || modbus_ == nullptr) return;
  const std::uint8_t collision = loadRecordWord(record->m_CollisionWord) != 0 ? 1 : 0;
  modbus_->WriteDiscreteReg(kCollisionInput, &collision);
}

// 6. The operator panel's clear-alarm request.
void DataSubProcess::panelClearAlarmDuty() {
  if (zelor::modules::service::HmiServer::Instance().IsClearAlarm() == 0) return;
  // Best effort: the panel's request comes once; kernel alarms a clear did
  // not reach stay raised and shown, and the operator clears again.
  static_cast<void>(done(*this, alloc_ClearAllAlarmsState(), "alloc_ClearAllAlarmsState() error"));
  clearAlarmSet();
}

// 9. A changed switch state reaches the kernel.
void DataSubProcess::switchChangeDuty() {
  if (switchChanged_.load() == 0) return;
  // Taken before the exchanges: a change the monitor notes while they run is
  // handled on the next tick, not cleared with this one. A change is never
  // kept for later: under remote control ("io", "modbus") the pendant's
  // enable was refused when it was asked for, and a disable is carried out.
  switchChanged_ = 0;
  const int state = switchState_.load();
  if (remoteControl_.load() != 0 && !remoteModeIs("tcp")) {
    if (state == kSwitchDisabled) UpdateEnable(0);
    return;
  }
  const bool alarm = (getAlarmStatus() & ~kAlarmIgnoredBit) != 0;
  if (!alarm) {
    if (state == kSwitchDisabled) {
      DATA_LOG(kInfo, "[{}], controlMode setup disable", "conn_timeout");
      DATA_LOG(kInfo, "controlMode setup disable");
      // A disable the kernel did not confirm under an emergency stop still
      // counts: the switch is never noted enabled again under the stop.
      if (UpdateEnable(0) < 0 && safety_.stopHolds() == nullptr) {
        switchState_ = kSwitchEnabled;
        DATA_LOG(kError, "disable failed");
        DATA_LOG(kError, "disable failed");
      }
    } else if (state == kSwitchEnabled) {
      DATA_LOG(kInfo, "[{}], controlMode setup enable", "conn_timeout");
      DATA_LOG(kInfo, "controlMode setup enable");
      if (UpdateEnable(1) < 0) {
        switchState_ = kSwitchDisabled;
        DATA_LOG(kError, "enable failed");
        DATA_LOG(kError, "enable failed");
      }
    }
  } else if (state == kSwitchDisabled) {
    UpdateEnable(0);
    DATA_LOG(kInfo, "[{}], conn_timeout controlMode setup disable", "conn_timeout");
  } else if (state == kSwitchEnabled && !drivesOn()) {
    // Not carried out now, so never: the switch reads off again.
    DATA_LOG(kError, "enable refused: an alarm is raised; ClearError() or POST /interface/clearAlarms clears it");
    switchState_ = kSwitchDisabled;
  }
}

// 10. The HTTP command channel: one frame a tick.
void DataSubProcess::httpCommandDuty() {
  std::vector<std::uint8_t> frame(MessageRouter::kChannelBytes);
  const int received = MessageRouter::Instance()->ReadNoBlock(kHttpCmdChannel, frame.data(), frame.size());
  if (received <= 0) return;
  http_cmd::Command command;
  if (!http_cmd::parse(frame.data(), static_cast<std::size_t>(received), command)) {
    DATA_LOG(kError, "http CMD frame of {} bytes without a command id, ignored", received);
    return;
  }
  DATA_LOG(kInfo, "http CMD ID={}, param={}", command.id, http_cmd::paramText(command));
  httpCmdHandler(this, command.id, command.params, command.length);
}

int DataSubProcess::httpCmdHandler(DataSubProcess* server, std::uint16_t id, const std::uint8_t* params,
                                   std::uint16_t length) {
  if (server == nullptr || id != kSwitchCommand || length != 1 || params == nullptr) return 0;
  bool changed = false;
  if (params[0] != 0) {
    if (const char* why = server->safety_.refusal(StartRoad::kPendantEnable)) {
      DATA_LOG(kError, "enable refused: {}", why);
      return 0;
    }
    int expected = kSwitchDisabled;
    changed = server->switchState_.compare_exchange_strong(expected, kSwitchEnabled);
  } else {
    int expected = kSwitchEnabled;
    changed = server->switchState_.compare_exchange_strong(expected, kSwitchDisabled);
  }
  if (changed) server->switchChanged_ = 1;
  if (!changed && server->switchChanged_.load() == 0) return 0;
  server->leaveDragMode();
  return 0;
}

// 11. The second Ethernet port: DHCP renew and release on link changes, or
// the static settings once. The Ethernet route's change counts as a first
// tick again.
void DataSubProcess::networkDuty() {
  DataSetting* setting = dataSettings();
  if (setting == nullptr) return;
  if (networkChanged_.exchange(false)) eth2FirstTick_ = 1;
  const bool first = eth2FirstTick_.load() != 0;

  if (setting->eth2_dhcp) {
    if (first) {
      eth2FirstTick_ = 0;
      eth2Link_ = kLinkUp;
      sendDhcpLine(kRenew);
      return;
    }
    const int link = detect_interface_status(kEth2, udpSocket_);
    if (link == kLinkUnknown || link == eth2Link_.load()) return;
    eth2Link_ = link;
    sendDhcpLine(link == kLinkDown ? kRelease : kRenew);
    return;
  }

  if (!first) return;
  eth2FirstTick_ = 0;
  applyStaticNetwork(setting->eth2_ip.toStdString(), setting->eth2_mask.toStdString(), setting->eth2_gw.toStdString());
}

// The DHCP client is signalled only while its pid file names one process:
// "0" would reach the shell's own process group, "-1" every process.
void DataSubProcess::sendDhcpLine(const char* signal) {
  const std::string pid = readPidFile();
  if (!network_text::isProcessIdText(pid)) {
    DATA_LOG(kError, "{} holds no process id, kill -{} not sent", kUdhcpcPidFile, signal);
    return;
  }
  const std::string line = std::string("kill -") + signal + " $(cat " + kUdhcpcPidFile + ")";
  SetNet(line.c_str(), line.size());
}

// Stored values reach a root shell line and the interface only as plain
// dotted quads; a failed check skips that step.
void DataSubProcess::applyStaticNetwork(const std::string& ip, const std::string& mask, const std::string& gw) {
  const bool gwValid = network_text::isDottedQuad(gw);
  if (if_nametoindex(kEth2) == 0) {
    // A machine without the port (a PC): said once, plainly, instead of the
    // failed interface calls.
    std::printf("network: this machine has no interface %s (the controller's second Ethernet port); "
                "its address is not set\n", kEth2);
  } else if (network_text::isDottedQuad(ip) && network_text::isNetmaskQuad(mask)) {
    set_network_httpcmd(kEth2, ip.c_str(), mask.c_str(), gwValid ? gw.c_str() : "0.0.0.0");
  } else {
    DATA_LOG(kError, "eth2 address \"{}\" or netmask \"{}\" is no dotted quad, not set", ip, mask);
  }
  if (!gwValid) {
    DATA_LOG(kError, "eth2 gateway \"{}\" is no dotted quad, route not set", gw);
    return;
  }
  const std::string line =
      std::string("route del default dev ") + kEth2 + ";sleep 1;route add default gw " + gw + " dev " + kEth2;
  SetNet(line.c_str(), line.size());
}

// 50 ms duty: the remote inputs to the kernel, its remote outputs back. The
// frame is read into a buffer of its own, bounded by the longest frame the
// channel carries; the relay's last 100 bytes stay 0.
void DataSubProcess::relayModbusIo() {
  MessageRouter* router = MessageRouter::Instance();
  std::array<std::uint8_t, modbus_io_relay::kMaxFrameBytes> frame{};
  const int received = router->ReadNoBlock(modbus_io_relay::kInputChannel, frame.data(), frame.size());
  if (received <= 0) return;
  std::uint8_t inputs[modbus_io_relay::kImageBytes];
  if (!modbus_io_relay::inputImage(frame.data(), static_cast<std::size_t>(received), inputs)) return;
  kernel_images::updateModbusDI(inputs);

  std::array<std::uint8_t, modbus_io_relay::kRelayBytes> relay{};
  kernel_images::updateModbusDO(relay.data() + 1);
  relay[0] = 0;
  router->Write(modbus_io_relay::kOutputChannel, relay.data(), static_cast<unsigned short>(relay.size()));
}
