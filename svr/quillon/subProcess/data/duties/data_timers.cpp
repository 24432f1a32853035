#include <cstdio>
#include <cstring>

#include <event2/event.h>

#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/duties/servo_payload_request.h"

namespace {
constexpr int kDuty200ms = -3;
constexpr int kDuty2s = -2;
constexpr int kDuty50ms = -4;
constexpr int kWatchdogLimit = 4;
}  // namespace

void DataSubProcess::conn_timeout(int fd, short, void* arg) {
  auto* server = static_cast<DataSubProcess*>(arg);
  if (fd == kDuty2s) {
    if (!server->loopRun_.load()) {
      DATA_LOG(kError, "dataSubProcess is Stop, close http serve!!");
      DATA_LOG(kError, "dataSubProcess is Stop, close http serve!!");
      event_base_loopexit(server->base_, nullptr);
    }
    return;
  }
  if (fd == kDuty200ms) server->tick200ms();
  if (fd == kDuty50ms) {
    server->relayModbusIo();
    // A script's alarm, whatever the hardware flag says.
    server->forwardScriptAlarm();
    // The file work of the host's status calls, which never do it themselves.
    RobotStates::Instance().ServiceModeFiles();
  }
}

void DataSubProcess::tick200ms() {
  // The cyclic monitor's mode changes, logged away from the host's cycle.
  logMonitorChanges();
  // 1. Connection watchdog.
  if (connected_.load() != 0) {
    if (++connCounter_ > kWatchdogLimit) connected_ = 0;
  }
  // 2. Remote-control requests.
  checkRequest();
  // 3. Script end.
  scriptEndDuty();
  // 4. Alarms.
  getAlarmStatus();
  // 5. Collision on Modbus.
  collisionInputDuty();
  // 6. Panel clear-alarm.
  panelClearAlarmDuty();
  // 7. Enable state.
  updateEnableWord();
  // 8. The stop input is the stop duty's, on its own thread.
  // 9. Switch change.
  switchChangeDuty();
  // 10. HTTP command channel.
  httpCommandDuty();
  // 11. Network of the second Ethernet port.
  networkDuty();
  handleServoPayloadRequest();
}

void DataSubProcess::handleServoPayloadRequest() {
  if (payload_ == nullptr) return;
  const std::optional<servo_payload::Request> waiting = servo_payload::waiting(payload_);
  if (!waiting) return;

  const servo_payload::Request& request = *waiting;
  int userSet = userDriverSet_.load();
  st_loadParams load = loadParamsCopy();
  std::string why;
  const servo_payload::Outcome outcome = servo_payload::apply(request, userSet, load, why);
  if (outcome == servo_payload::Outcome::Refused) {
    DATA_LOG(kError, "servo/payload request refused ({}): index {}, values {} {} {}, mass {}", why, request.index,
             request.value8, request.value12, request.value16, request.mass);
  } else {
    if (outcome == servo_payload::Outcome::Servo) {
      userDriverSet_ = userSet;
    } else {
      setLoadParam(&st_loadParams::loadValue, load.loadValue);
      setLoadParam(&st_loadParams::inertiaX, load.inertiaX);
      setLoadParam(&st_loadParams::inertiaY, load.inertiaY);
    }
    const int level = reloadDriverSet();
    DATA_LOG(kInfo, "servo/payload request: index {}, values {} {} {}, mass {}; driver level {}", request.index,
             request.value8, request.value12, request.value16, request.mass, level);
  }
  if (!servo_payload::finish(payload_))
    DATA_LOG(kError, "servo/payload request flag changed while the request was carried out");
}

float DataSubProcess::driverParamCal(DataSubProcess* server) {
  float value = 0.0f;
  const st_loadParams load = loadParamsCopy();
  const int level = servo_payload::loadLevel(server->userDriverSet_.load(), load,
                                             server->jsonReader.motoTypes, server->driverLevel_.load(), &value);
  server->driverLevel_ = level;
  const float x = load.inertiaX;
  const float y = load.inertiaY;
  return x * x + y * y;
}
