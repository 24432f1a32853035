#include "svr/quillon/subProcess/data/data_sub_process.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <event2/event.h>

#include "lib/common/ipc/control_mode_text.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/ipc/semlib.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/util/json_util.h"
#include "install_paths.h"
#include "svr/quillon/modbus/modbus_srv.h"
#include "svr/quillon/robot_states/robot_states.h"
#include "svr/quillon/subProcess/business/hmi_server.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/routes/io/conveyor_trace.h"
#include "svr/quillon/subProcess/data/data_call_ids.h"
#include "svr/quillon/subProcess/data/data_exchange_limit.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/duties/shell_line.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

constexpr const char* kUdhcpcPidFile = "/var/run/lan_udhcpc.pid";
constexpr int kPayloadKeyId = 67;
constexpr int kJointPairKeyId = 996;
constexpr std::size_t kSegmentSize = 4096;

std::uint8_t* attachSegment(int id) {
  const key_t key = ftok(zelor::paths::kRoot, id);
  if (key == -1) {
    DATA_LOG(kError, "ftok({}, {}) failed: {}", zelor::paths::kRoot, id, std::strerror(errno));
    return nullptr;
  }
  const int shmid = shmget(key, kSegmentSize, IPC_CREAT | 0666);
  if (shmid == -1) {
    DATA_LOG(kError, "shmget of memory {} failed: {}", id, std::strerror(errno));
    return nullptr;
  }
  void* at = shmat(shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    DATA_LOG(kError, "shmat of memory {} failed: {}", id, std::strerror(errno));
    return nullptr;
  }
  return static_cast<std::uint8_t*>(at);
}

void startUdhcpc() {
  if (access(kUdhcpcPidFile, F_OK) == 0) return;
  const int result = runShellLine(std::string("udhcpc -b -i eth2 -p ") + kUdhcpcPidFile + " -R");
  // A shell that could not run the command reports exit status 127.
  if (result == 127 || result < 0 || (WIFEXITED(result) && WEXITSTATUS(result) == 127)) {
    DATA_LOG(kError, "start udhcpc error {}", std::strerror(errno));
    std::exit(1);
  }
  if (runShellLine("sync") != 0) {
    // Nothing to do: the file systems sync on their own.
  }
}

}  // namespace

DataSubProcess::DataSubProcess(int port, const QString& version) {
  status_ = kNotRunning;
  param_.port = port;
  version_ = version;
  param_.hardware = true;

  bodyBuffer_ = static_cast<char*>(std::malloc(kBodyBufferSize));
  if (bodyBuffer_ == nullptr) DATA_LOG(kError, "Malloc");

  // Control type manual and switch state unknown are the members' defaults.
  // The data-server settings are taken where they are used.

  startUdhcpc();

  udpSocket_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (udpSocket_ < 0) {
    DATA_LOG(kError, "Cannot get detach socket {}", std::strerror(errno));
    std::exit(1);
  }

  semid_ = init_semlib(&semShm_);
  if (semShm_ != nullptr) {
    std::memset(reinterpret_cast<std::uint8_t*>(semShm_) + offsetof(semlib_shm, alarmFlag), 0, 8);
  }
  // Conveyor tracking and vision auto-calibration servers.
  conveyorTrace_ = new ConveyorTrace(this);
  autoCalibration_.init();

  DATA_LOG(kInfo, "load stop run config ......");
  jsonReader.loadStopConf(stopConf_);
  jsonReader.loadAll();
  m_INCHParams.distanceMM = jsonReader.inch.distance;
  m_INCHParams.distanceANG = jsonReader.inch.angle;
  if (jsonReader.temp.user >= 0 && jsonReader.temp.user < kFrameCount) currentUser_ = jsonReader.temp.user;
  if (jsonReader.temp.tool >= 0 && jsonReader.temp.tool < kFrameCount) currentTool_ = jsonReader.temp.tool;
  if (const st_structure* structure = jsonReader.RegexStructureParams()) {
    for (int k = 0; k < kAxisCount; ++k) simulatedAxis_[k] = structure->motors[k].simulated ? 1 : 0;
  }

  attachSegments();

  zelor::common::util::JsonUtil::setVersionInfo(kVersionText, true);

  jsonReader.get_remotectrl_conf(remoteName_, remoteMode_);
  robot_map::storeControlModeText(robotMap::instance(), remoteMode_);
  // The pendant's script and jog routes obey the project's mode from the
  // start, as after a POST of it.
  setRemoteControl(remoteMode_ != kPendantMode);

  fillRoutes();
  dispatcher_.setHooks({
      [this](const std::string&) { connCounter_ = 0; },
      // Only a request that reached a route keeps the pendant's jog held.
      [this](const std::string& peer) { jogHold_.heard(peer); },
      [this](const std::string& method) {
        // Under remote control the pendant's run and suspend do nothing: the
        // script words stay as they are.
        if (remoteControl() && method != "stop") return;
        robotMap& map = robotMap::instance();
        if (method == "stop") {
          map.storeWord(robot_map::kScriptStatus, 0);
        } else if (method == "run") {
          map.storeWord(robot_map::kScriptStatus, 1);
          map.storeWord(robot_map::kPauseCopy, 0);
        } else if (method == "suspend") {
          map.storeWord(robot_map::kScriptStatus, 2);
          map.storeWord(robot_map::kPauseCopy, 1);
        }
      },
      [this](const std::string& method) { setLastDebuggerCommand(method); },
      [this] { return scriptEnded(); },
      [this] { return scriptShown(); },
  });
}

DataSubProcess::~DataSubProcess() {
  stop();
  joinPoseList();
  joinStopToPose();
  eventLoop_.stopActivity();
  stopDuty_.stopActivity();
  delete conveyorTrace_;
  conveyorTrace_ = nullptr;
  std::free(bodyBuffer_);
  // Stops the Modbus server threads and waits for them before its tables go.
  delete modbus_;
  modbus_ = nullptr;
  if (jointPairs_ != nullptr) shmdt(jointPairs_);
  if (payload_ != nullptr) shmdt(payload_);
  if (udpSocket_ >= 0) close(udpSocket_);
}

void DataSubProcess::attachSegments() {
  payload_ = attachSegment(kPayloadKeyId);
  jointPairs_ = attachSegment(kJointPairKeyId);
}

void DataSubProcess::start() {
  const std::string runTimeFile = std::string(zelor::paths::kRoot) + "/runTimeInfo.bin";
  if (std::FILE* f = std::fopen(runTimeFile.c_str(), "rb")) {
    if (std::fread(runTime_, sizeof(std::int32_t), 2, f) != 2) {
      // A short file leaves the counters as they were.
    }
    std::fclose(f);
  }

  startTime_ = std::time(nullptr);
  connCounter_ = 0;
  status_ = kNotRunning;
  for (int i = 0; i < 6; ++i) {
    axisPosition_[i] = 0.0;
    axisSpeed_[i] = 0.0;
  }
  loopRun_ = true;
  setUpDone_ = false;
  if (conveyorTrace_ != nullptr) conveyorTrace_->allowClients();

  eventLoop_.startActivity("DataSubProcess");
  stopDuty_.startActivity("DataSubProcess-stopDuty");
  // Again after a stop; running, it stays.
  autoCalibration_.init();
  checkIO_.startActivity("DataSubProcess-checkio");
  ledSync_.startActivity("DataSubProcess-ledSync", QThread::LowPriority);
  powerDetect_.startActivity("DataSubProcess-powerDetect", QThread::LowPriority);
  DATA_LOG(kInfo, "m_fanThread start!");
  setFan_.startActivity("DataSubProcess-setFan", QThread::LowPriority);

  loadIoFunctions();
  stModbusConf conf;
  jsonReader.loadModbusConf(conf);
  if (modbus_ == nullptr) modbus_ = new ModbusSrv(conf);
  // Starts the server threads again after a stop; running ones stay.
  modbus_->init();
  RobotStates::Instance().start(modbus_, jsonReader.RegexStructureParams(), robotData_.load());
  zelor::modules::service::HmiServer::Instance().Start(modbus_, this);
  syncAlgsParams();
  setUpDone_ = true;
  status_ = kRunning;
  RobotStates::Instance().UpdateRunStatus(1);
}

void DataSubProcess::stop() {
  loopRun_ = false;
  // First, so that the sensor thread asks the kernel nothing more while the
  // stops below exchange packets. Camera clients end; the sensor thread is
  // told to, and joined at the end.
  if (conveyorTrace_ != nullptr) conveyorTrace_->stopClients();
  sensorListening_ = 0;
  RobotStates::Instance().UpdateRunStatus(0);
  // The event loop ends at its next 2 s tick.
  eventLoop_.stopActivity();
  // Ends within a period of the cleared flag, or when its exchange ends.
  stopDuty_.stopActivity();
  checkIO_.stopActivity();
  // Each returns within 100 ms of the cleared flag, or when its kernel
  // exchange under way ends; they use the record, the panel and modbus_.
  ledSync_.stopActivity();
  powerDetect_.stopActivity();
  setFan_.stopActivity();
  // The panel's threads use modbus_, which the destructor deletes.
  zelor::modules::service::HmiServer::Instance().Stop();
  RobotStates::Instance().stop();
  // The Modbus server threads end too; the tables stay for a later start.
  if (modbus_ != nullptr) modbus_->stop();
  autoCalibration_.stop();
  joinIdentify();
  // With the event loop ended no route starts them again; each ends within
  // a poll of the cleared loop flag. A stopped sub-process leaves no thread
  // that nobody joins.
  joinPoseList();
  joinStopToPose();
  if (conveyorTrace_ != nullptr) conveyorTrace_->stopSensor();
}

void DataSubProcess::interCall(int id, void* in, void*, void**) {
  if (id == data_calls::kMonitor) {
    monitor(static_cast<AxesGroupRef*>(in));
  } else if (id == data_calls::kLastDebuggerCommand) {
    const char* text = static_cast<const char*>(in);
    const std::string command = text != nullptr ? text : "";
    setLastDebuggerCommand(command);
    DATA_LOG(kInfo, "luaState now is {}", command);
  }
}

int DataSubProcess::processTranslate(Packet* packet) {
  CoreSubProcess* core = coreSubProcess();
  if (core == nullptr) {
    DATA_LOG(kError, "processTranslate: no core sub-process, packet {} not sent", packet->cmdId);
    return 0;
  }
  switch (static_cast<CommandId>(packet->cmdId)) {
    case CommandId::QueuedCmdStopExec:
    case CommandId::QueuedCmdForceStopExec:
    case CommandId::QueuedCmdHardStopClearExec:
    case CommandId::QueuedCmdStopClearExec:
      queueStopsSent_.fetch_add(1);
      break;
    default:
      break;
  }
  const int limitUs = ExchangeLimit::current();
  return core->exchangeBuilt(packet, limitUs > 0 ? limitUs : PacketMailbox::kTimeoutUs);
}

const void* DataSubProcess::getParam() const { return &param_; }

RouteTable& DataSubProcess::routes() { return apis_; }

bool DataSubProcess::hardware() const { return param_.hardware.load(); }

bool DataSubProcess::switchChanged() const { return switchChanged_.load() != 0; }

std::time_t DataSubProcess::enableTime() const { return enableTime_.load(); }

bool DataSubProcess::serverReady() const { return serverReady_.load(); }

int DataSubProcess::lightCode() const { return lightCode_.load(); }
