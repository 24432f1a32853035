#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include <QString>

#include "lib/common/plugin/plugin_base.h"
#include "lib/common/ipc/semlib_shm.h"
#include "lib/common/thread/timed_mutex.h"
#include "utils/json/json_project_reader.h"
#include "utils/json/project_structure.h"
#include "svr/quillon/robot_states/robot_data_source.h"
#include "svr/quillon/subProcess/activity.h"
#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"
#include "svr/quillon/subProcess/data/routes/settings/controller_version.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/http/http_dispatcher.h"
#include "svr/quillon/subProcess/data/routes/exchange/pendant_exchange.h"
#include "svr/quillon/subProcess/data/routes/jog/pendant_jog_hold.h"
#include "svr/quillon/subProcess/data/http/reply_buffer.h"
#include "svr/quillon/subProcess/data/http/route_table.h"
#include "svr/quillon/subProcess/data/safety_owner.h"
#include "svr/quillon/subProcess/data/routes/calibration/calibration_needs.h"
#include "svr/quillon/subProcess/data/routes/coordinate/coordinate_needs.h"
#include "svr/quillon/subProcess/data/routes/exchange/exchange_needs.h"
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_needs.h"
#include "svr/quillon/subProcess/data/routes/io/io_needs.h"
#include "svr/quillon/subProcess/data/routes/jog/jog_needs.h"
#include "svr/quillon/subProcess/data/routes/kinematics/kinematics_needs.h"
#include "svr/quillon/subProcess/data/routes/load_ident/load_ident_needs.h"
#include "svr/quillon/subProcess/data/routes/motion/motion_needs.h"
#include "svr/quillon/subProcess/data/routes/panel/panel_needs.h"
#include "svr/quillon/subProcess/data/routes/project_file/project_file_needs.h"
#include "svr/quillon/subProcess/data/routes/script/script_needs.h"
#include "svr/quillon/subProcess/data/routes/settings/settings_needs.h"
#include "svr/quillon/subProcess/data/routes/system/system_needs.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_needs.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_pose_relay.h"
#include "svr/quillon/subProcess/i_sub_process.h"

struct AxesGroupRef;
struct event;
struct event_base;
struct evhttp;
class ConveyorTrace;
struct DataSetting;
class ModbusSrv;

// Sub-process 2: the HTTP server of the teach pendant and PC tools, the
// cyclic monitor of the host's axes-group record, the data server's own
// alarms and the motion kernel's parameter hand-over. Commands for the kernel
// leave through the builders and processTranslate. Each route family sees
// the sub-process only through its needs (routes/needs/).
class DataSubProcess : public ISubProcess,
                       public PluginBase,
                       public RobotDataSource,
                       public DataModes,
                       public CalibrationNeeds,
                       public CoordinateNeeds,
                       public ExchangeNeeds,
                       public FunctionSettingsNeeds,
                       public IoNeeds,
                       public JogNeeds,
                       public KinematicsNeeds,
                       public LoadIdentNeeds,
                       public MotionNeeds,
                       public PanelNeeds,
                       public ProjectFileNeeds,
                       public ScriptNeeds,
                       public SettingsNeeds,
                       public SystemNeeds,
                       public VisionNeeds {
 public:
  static constexpr int kBodyBufferSize = 8192;
  static constexpr const char* kVersionText = kControllerVersionText;

  struct Param {
    int port = 0;
    std::atomic<bool> hardware{true};
  };

  DataSubProcess(int port, const QString& version);
  ~DataSubProcess() override;

  void start() override;
  void stop() override;
  const void* getParam() const override;
  // 0: cyclic monitor with the host's record; 1: last debugger command from
  // a C string. Others do nothing.
  void interCall(int id, void* in, void* out, void** ret) override;
  int processTranslate(Packet* packet) override;

  AxesGroupRef* robotData() const override;

  // The command client of the motion kernel (RouteNeeds).
  PluginBase& kernel() override;

  // Own alarm set.
  void setAlarm(int id) override;
  // Empties the set; nullptr, or why an alarm stays (the remote stop's
  // while its input reads pressed).
  const char* clearAlarmSet() override;
  std::set<int> getAlarmSet() const override;
  // Decides whether the robot is in alarm; exchanges packets with the kernel
  // (auxiliary axis, collision reaction). Never on the PLC thread.
  int getAlarmStatus() override;
  // The same decision from what is known, without any exchange and without
  // touching getAlarmStatus's remembered values; for the cyclic monitor.
  bool inAlarmNow();
  bool inAlarm() override;
  void setFirmwareUpdating(bool on) override;
  std::uint64_t stopsSent() const override;

  // Parameter record for the kernel (core call 6); its result.
  int syncAlgsParams();
  static float driverParamCal(DataSubProcess* server);
  // After a change of the user-chosen driver set or the payload: the drive
  // load level anew, the driver record of that level, the changed flag set.
  // The level.
  int reloadDriverSet() override;
  int sendPointToAlgs(const char* text) override;

  // Timers of the event loop: fd -2 every 2 s, -3 every 200 ms, -4 every 50 ms.
  static void conn_timeout(int fd, short events, void* arg);

  std::string lastDebuggerCommand() const override;
  void setLastDebuggerCommand(const std::string& command) override;
  std::string projectName() const override;

  RouteTable& routes();
  JsonProjectReader& reader() override;
  // How the routes make the files they wrote durable; a test's slow disk
  // replaces it.
  FileFlush fileFlush() const override;
  void setFileFlush(FileFlush flush);
  bool hardware() const;
  void setHardware(bool on) override;
  int switchState() const override;
  void setSwitchState(int state) override;
  int dragMode() const override;
  void setDragMode(int mode) override;
  bool switchChanged() const;
  std::time_t enableTime() const;
  std::int32_t enabledSeconds() const;
  int controlType() const override;
  void setControlType(int type) override;
  // A pendant exchange within `seconds` before now keeps the pendant's seat
  // taken; a pendant that takes it starts its connection count afresh.
  bool pendantSeatTaken(std::time_t now, int seconds) const override;
  void takePendantSeat() override;
  // The network settings were written; the network duty applies them afresh.
  void noteNetworkChanged() override;
  // Calls f(userFrame, toolFrame) on the current frame records under their lock.
  void editFrames(const FrameEdit& edit) override;
  // The conveyor tracker of the electro-optic sensors (null before start) and
  // whether its sensors are listened to.
  ConveyorTrace* conveyorTrace() const override;
  bool sensorListening() const override;
  void setSensorListening(bool on) override;
  // The pendant's jog frame (1 joint, 3 tool, 4 Cartesian) and jog mode.
  int coordinateMode() const override;
  void setCoordinateMode(int mode) override;
  int jogMode() const override;
  void setJogMode(int mode) override;
  // The inching parameters the pendant last set, and the jog keys it last
  // held (six positive, then six negative); event loop only.
  tagINCHParams& inchParams() override;
  PendantJogHold& jogHold() override;
  // The current user (user true) or tool frame index.
  int currentFrame(bool user) const override;
  void setCurrentFrame(bool user, int index) override;
  // Leaves drag mode (drag word 2), releasing the brakes when disabled; the
  // kernel is told whenever it or this view says drag is on.
  void leaveDragMode() override;
  // Whether the kernel's hand guiding is on; false without its reply.
  bool kernelDragOn();
  // The collision word of the robot data record.
  void setRecordCollision(std::uint32_t mask) override;
  void setProjectName(const std::string& name) override;
  // Who started the running script (1 the pendant, 0 none, 255 unknown), and
  // whether a pendant stop is still being carried out.
  std::uint8_t runScriptSource() const override;
  void setRunScriptSource(std::uint8_t source) override;
  bool stopInProgress() const override;
  void setStopInProgress(bool on) override;
  // The stop configuration, and the move to its stop pose on a detached
  // thread; false when none was started.
  const stStopConf& stopConf() const override;
  bool startStopToPose() override;
  // The configured emergency-stop input.
  bool stopInput() const override;
  void noteSwitchChanged() override;
  // Axis k (0..5) simulated rather than driven.
  bool simulatedAxis(int k) const override;
  void setSimulatedAxis(int k, bool on) override;
  // Load identification: the run's name, its number (1 or 2, from the names
  // "identify1" and "identify2"; others keep the last), done, error code and
  // whether it was stopped.
  void setIdentifyName(const std::string& name) override;
  std::string identifyName() const override;
  int numberIdentifyRun(const std::string& name) override;
  int identifyRunNumber() const override;
  bool identifyDone() const override;
  int identifyError() const override;
  bool identifyStopped() const override;
  bool identifyUnderWay() const override;
  // Starts the collecting of the numbered run, or stops the run: over and,
  // unless it succeeded, not succeeded (the queue is the caller's to clear).
  void beginIdentify(const std::string& name) override;
  void endIdentify() override;
  // The remote-control selection (program name and mode: "tp", "io",
  // "modbus", "tcp", ...) read again from its settings file; event loop only.
  void loadRemoteSelection() override;
  const std::string& remoteMode() const override;
  // False once the sub-process is stopping: long waits end.
  bool loopRunning() const override;
  // The multi-pose run of the pendant: busy from its request to the end of
  // its thread; a new run joins the ended thread before it starts its own.
  bool traceBusy() const override;
  void setTraceBusy(bool on) override;
  void startTraceThread(std::function<void()> body) override;
  // The servo driver parameter set the pendant chose (0: from the payload).
  void chooseDriverSet(int index) override;
  // The controller's version text.
  const QString& version() const override;
  // Turns the switch from `from` to `to` unless another turn came first;
  // true when this one did it (the duty then sends it).
  bool turnSwitch(int from, int to) override;
  // The pendant reset the collision (the collision log line shows it).
  void noteCollisionReset() override;
  PendantExchange& pendantExchange() override;
  // A pendant exchange began now.
  void noteExchange(std::time_t now) override;
  // The auxiliary axis's last status word, as it counts for the alarms.
  std::uint32_t auxStatus() const override;
  // Notes a status word read from the axis. After a clear its alarm bits
  // count only once the driver has shown the clear (a word without them) or
  // kAuxClearBound has passed: a word read before the driver took the clear
  // would raise again what was just cleared.
  void setAuxStatus(std::uint32_t status) override;
  // Records whether an alarm is present; true when that changed.
  bool notePresentAlarm(bool present) override;
  // The relay of vision pose requests, made on first use; event loop only.
  VisionPoseRelay& visionPoseRelay() override;
  int driverLevel() const override;
  bool serverReady() const;
  int lightCode() const;

  // Enable switch of the motion kernel: 1 enabled, 0 disabled, -1 the
  // switch did not turn within about a second (switched back), or an
  // emergency stop holds or came while the drives were switched on (they are
  // left off). Blocks.
  int UpdateEnable(std::uint8_t on);
  // Whether the kernel reads the drives on; false without its reply.
  bool drivesOn();
  // The owner of "a stop holds" and of what may start.
  SafetyOwner& safety() override;
  // The host's stop input, as the host's record says now.
  bool hostStopInput() const override;
  // The remote-control requests of the status memory, each handled and
  // cleared; on the 200 ms duty.
  void checkRequest();
  // The stop-and-clear-queue and the script-stop requests, each handled and
  // cleared: a route on the duty's own loop that set them takes them before
  // it answers.
  void takeStopRequests() override;
  // The emergency-stop request of the status memory, handled and cleared;
  // on the stop duty's thread.
  void emergencyStopRequestDuty();
  // The remote stop input held: its stop is raised again whenever its
  // alarm is gone while the input still reads pressed.
  void remoteStopInputDuty();
  // The stop and safety inputs of the configuration, told to the owner.
  void stopInputsDuty();

  // Script and queue operations shared by the remote requests and the routes.
  int startRunScript(const char* name);
  int stopRunScript();
  int pauseRunScript();
  int continueRunScript();
  void emergencyStop() override;
  bool clearEmergencyStop() override;
  int startQueue();
  int stopQueue();
  int stopClearQueue();
  int updateRemoteScript();
  // Non-zero with the project name that the Modbus selection register picks.
  int getModbusProjectName(std::string& name);
  int clearCollision();
  // Checks a project's scripts before a start: missing or unsafe paths raise
  // their alarm (8193 per-thread, 8194 global, 8195 teach point); true when
  // all are usable.
  bool projectFilesReady(const st_project& project) override;

  // Script options of the timers and remote control.
  int suspendOpt();
  int runOpt(std::uint8_t& flag);
  int pauseScriptOpt(std::uint8_t& paused, std::uint8_t& requested, std::uint8_t& second, std::uint8_t& third,
                     std::uint8_t& statusSet, int outFirst, int outSecond, const char* mode, const char* name);
  int continueScriptOpt(std::uint8_t& paused, std::uint8_t& requested, std::uint8_t& second, std::uint8_t& third,
                        std::uint8_t& statusSet, int outFirst, int outSecond, const char* mode, const char* name);
  // Adds the power-on and enabled spans to the totals and writes the
  // work-time file; 0 when written.
  int workTimeSave() override;
  // The clock was set `shift` seconds ahead (behind when negative): the
  // running spans keep their lengths.
  void shiftWorkClock(std::time_t shift) override;
  // Both totals back to zero, counting afresh from now.
  void resetWorkTime(std::time_t now) override;
  // Powered-on and enabled seconds up to now, the running spans included.
  WorkTimes workTimes(std::time_t now) override;

  // Set while remote control owns the robot; the pendant's script and jog
  // routes step aside.
  bool remoteControl() const override;
  void setRemoteControl(bool on) override;
  // Set while a script is paused through remote control.
  bool remotePause() const override;

  // The move to the configured stop pose after a pendant stop; returns the
  // configuration's enable byte (0 when it did nothing).
  static int handleStopToPoseThread(DataSubProcess* server);

  // Sends the user and tool frames of the selection to the kernel, enabled or
  // not; an index in 0..9 first copies that project entry into the current
  // record, another index sends the record's values under that index. Event
  // loop only (routes and the 200 ms duty).
  void setUserToolCoord(const st_temp& selection);

  // Status block and the small status operations around it.
  struct DataStatus {
    int switchState = 0;
    int coordinateMode = 0;
    int jogMode = 0;
    int controlType = 0;
    int dragMode = 0;
    int toolIndex = 0;
    int userIndex = 0;
    double axisPosition[6] = {};
    double axisSpeed[6] = {};
    std::uint8_t stopInput = 0;
    std::uint8_t stopHandled = 0;
    std::uint8_t releaseHandled = 0;
    std::uint8_t switchChanged = 0;
    std::uint8_t controlTypeChanged = 0;
    std::uint8_t alarmPresent = 0;
    std::uint8_t networkFirstTick = 0;
    int eth2LinkState = 0;
    int udpSocket = -1;
  };
  DataStatus GetDataStatus() const;
  // mode "modbus": the slave's IO status; "io": the output image (types 12-16
  // through the status-output table).
  static void outputIOStatus(DataSubProcess* server, int type, int value, const char* mode);
  static std::uint8_t getOutputIOStatus(DataSubProcess* server, int ch);
  // 0 or 1; -1 without a reply.
  int getDILevel(int index) override;
  float getEncoderValue(std::uint8_t index) override;
  int outputRunStatus();
  void setEnable();
  // Ends a running program: script, queue and auxiliary axis.
  void stopRunning() override;
  // A robot program's interpreter (the installed start script) is alive, or
  // a process named lua is still ending (its command line already gone).
  static bool interpreterAlive();
  bool scriptInterpreterAlive() const override;
  // The Lua run status reads stopped and no interpreter is alive.
  bool scriptEnded();
  // A started program's interpreter is alive, or the program has already
  // ended (the script word back to stopped).
  static bool scriptShown();
  // A program that has ended leaves the last debugger command "stop" once
  // the script word says stopped; the word and the command never say running
  // after the interpreter is gone.
  void settleScriptState() override;
  // Status-input and status-output pins from the IO-control settings.
  void loadIoFunctions() override;
  // Puts a network command line on the router's command channel (type 6).
  // 0 when written; a line above 510 bytes is refused, never cut.
  int SetNet(const char* text, std::size_t len) override;

  JsonProjectReader jsonReader;

 private:
  void receiveDataProcess();
  void checkIOProcess();
  void ledStatusUpdate();
  void powerDetectThread();
  void setFanProcess();

  int openListener();
  void sendThresholds();
  void fillRoutes();
  void attachSegments();
  void tick200ms();
  void handleServoPayloadRequest();
  void monitor(AxesGroupRef* record);
  void scanAxes(AxesGroupRef* record);
  void followControlType(AxesGroupRef* record);
  void followSwitch(AxesGroupRef* record);
  void forwardScriptAlarm();
  // Logs the mode changes the monitor noted since the last call; on the
  // 200 ms duty, never on the host's cycle.
  void logMonitorChanges();
  void reactToCollision(std::uint32_t mask);
  void setCollisionAlarm(std::uint32_t mask, int otherwise);
  void releaseBrakes34(AxesGroupRef* record);
  void updateEnableWord();
  // The kernel's enable state: 1 enabled, 0 not, -1 no reply.
  int readEnableState();
  void sendSwitch(std::uint8_t handTeach);
  // UpdateEnable with the count of stops taken when the enable was asked
  // for: a stop taken since then ends the enable.
  int switchDrives(std::uint8_t on, std::uint64_t stopsBefore);
  // Logs the refusal and leaves the drives off; -1.
  int refuseEnable(const char* why, bool mayBeOn);
  // checkRequest's handling of the two requests takeStopRequests takes.
  void takeStopClearQueueRequest();
  void takeScriptStopRequest();

  Param param_;
  std::atomic<AxesGroupRef*> robotData_{nullptr};
  int udpSocket_ = -1;
  std::uint8_t* jointPairs_ = nullptr;
  std::uint8_t* payload_ = nullptr;
  ReplyBuffer replies_;
  RouteTable apis_;
  HttpDispatcher dispatcher_{apis_, replies_, this};
  evhttp* http_ = nullptr;
  event_base* base_ = nullptr;
  event* timer200_ = nullptr;
  event* timer2s_ = nullptr;
  event* timer50_ = nullptr;
  std::atomic<int> connCounter_{0};
  std::atomic<std::uint8_t> connected_{0};
  int semid_ = -1;
  semlib_shm* semShm_ = nullptr;
  QString version_;
  char* bodyBuffer_ = nullptr;
  ModbusSrv* modbus_ = nullptr;
  std::string remoteName_;
  std::string remoteMode_;
  stStopConf stopConf_{};

  mutable std::mutex fileFlushMutex_;
  FileFlush fileFlush_;

  // Written from the event loop, interCall 1 and later threads.
  mutable std::mutex textMutex_;
  std::string lastDebuggerCommand_ = "stop";
  std::string projectName_;

  // Signature words, combined by the monitor into the record's signature.
  std::atomic<std::uint16_t> signatureHigh_{1};
  std::atomic<std::uint16_t> signatureLow_{1};

  // Status block members the monitor writes.
  std::atomic<int> switchState_{kSwitchUnknown};
  std::atomic<int> controlType_{kControlManual};
  std::atomic<std::uint8_t> stopInput_{0};
  // Decides whether a stop holds and what may start; its stop count moves
  // with every stop taken.
  SafetyOwner safety_{[this] { return hostStopInput(); }};
  // Queue stops, pauses and force or hard stops sent to the kernel, from any
  // thread (processTranslate).
  std::atomic<std::uint64_t> queueStopsSent_{0};
  // Until then the remote requests after a stop and clear of the queue wait
  // (loop thread only).
  std::chrono::steady_clock::time_point stopClearSettled_{};
  // The host's stop input as the stop duty last saw it; its thread only.
  bool hostStopSeen_ = false;
  std::atomic<std::uint8_t> stopHandled_{0};
  std::atomic<std::uint8_t> releaseHandled_{0};
  std::atomic<std::uint8_t> switchChanged_{0};
  std::atomic<std::uint8_t> controlTypeChanged_{0};
  std::atomic<std::uint8_t> enablingAllowed_{0};
  // Mode changes the monitor saw and the 200 ms duty has not logged yet.
  std::atomic<std::uint8_t> monitorNotes_{0};
  std::atomic<int> dragMode_{kDragOff};
  std::atomic<std::time_t> enableTime_{0};
  std::atomic<double> axisPosition_[6] = {};
  std::atomic<double> axisSpeed_[6] = {};
  std::atomic<int> lightCode_{1};
  int scanCounter_ = 0;
  std::atomic<std::time_t> lastExchange_{0};

  // Alarms. getAlarmStatus runs on the event loop and on route threads.
  std::mutex alarmStatusMutex_;
  mutable std::mutex alarmMutex_;
  std::set<int> alarms_;
  // Whether alarms_ holds any alarm, kept beside it for the host's cycle,
  // which must not take alarmMutex_.
  std::atomic<bool> controllerAlarm_{false};
  std::uint32_t lastCollision_ = 0;
  std::uint8_t lastAlgsAlarms_[32] = {};
  std::uint32_t lastServoError_[4] = {};
  std::atomic<std::uint32_t> auxStatus_{0};
  // Steady-clock time (ns) of the last clear the axis's driver has not shown
  // yet; 0 when none.
  std::atomic<std::int64_t> auxClearSince_{0};
  std::atomic<std::uint8_t> isResetCollision_{0};

  // Drive load level.
  std::atomic<int> userDriverSet_{0};
  std::atomic<int> driverLevel_{0};
  std::atomic<std::uint8_t> driverChanged_{0};

  // Power-on and enabled seconds and the power-on span's start. Read as
  // atomic fields; every change (the enable update, the work-time routes, the
  // save of the power thread and the reboot route) holds workTimeMutex_.
  std::int32_t runTime_[2] = {};
  std::time_t startTime_ = 0;
  std::mutex workTimeMutex_;
  std::atomic<bool> loopRun_{false};
  // Set when start() has done its set-up: every project reader it builds
  // (RobotStates' among them) has set the collision switch from the file,
  // so the thresholds' level 0 may clear it from then on.
  std::atomic<bool> setUpDone_{false};
  std::atomic<bool> serverReady_{false};
  // Set by the Ethernet route: the next 200 ms tick applies the eth2
  // settings again as on its first tick.
  std::atomic<bool> networkChanged_{false};

  // Jog and frame state of the pendant.
  std::atomic<int> coordinateMode_{1};
  std::atomic<int> jogMode_{1};
  std::atomic<int> currentTool_{0};
  std::atomic<int> currentUser_{0};
  // Current frame records: the event loop and the pose-list thread.
  std::mutex frameMutex_;
  tagCoordParamsFull toolFrame_{};
  tagCoordParamsFull userFrame_{};
  tagINCHParams m_INCHParams{};
  std::atomic<std::uint8_t> alarmPresent_{0};

  PendantExchange exchange_;

  // Status-input and status-output pins (1-based output numbers, 0 none).
  std::atomic<int> inFunctions_[kIoCtrlInCount] = {};
  std::atomic<int> outFunctions_[kIoCtrlOutCount] = {};

  // Pose-list run: at most one thread, joined before the object goes.
  std::atomic<bool> traceBusy_{false};
  std::mutex traceMutex_;
  std::thread traceThread_;
  void joinPoseList();

  // Script control: who started the running script (255 none yet, 1 the
  // pendant), a pendant stop still settling, the remote flags.
  std::atomic<std::uint8_t> runScriptSource_{255};
  std::atomic<std::uint8_t> stopInProgress_{0};
  std::atomic<std::uint8_t> remoteControl_{0};
  std::atomic<std::uint8_t> remotePause_{0};
  // Input-driven safe pause and continue act only while this is set.
  std::uint8_t controlSource_ = 0;
  // Stop-pose move: at most one thread, joined before the object goes.
  std::atomic<bool> stopPoseBusy_{false};
  std::mutex stopPoseMutex_;
  std::thread stopPoseThread_;
  void joinStopToPose();

  // Load identification: the run's name (the CSV file's), 1 or 2 for the
  // first or second run, done, error code (1: too few records), stop flag;
  // the collecting threads, joined by stop().
  static std::string identifyname;
  static std::mutex identifyNameMutex;
  std::atomic<int> m_identifyTime{0};
  std::atomic<int> m_isidentifyDone{0};
  std::atomic<int> identifyError_{0};
  std::atomic<std::uint8_t> identifyStop_{0};
  struct IdentifyRun {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
  };
  // The runs and the latest one (whose outcome the result gives).
  mutable std::mutex identifyRunsMutex_;
  std::vector<std::unique_ptr<IdentifyRun>> identifyRuns_;
  IdentifyRun* currentIdentify_ = nullptr;
  // Starts a collecting thread for the run; finished ones are joined. Under
  // identifyRunsMutex_.
  void startIdentify(const std::string& name, int identifyTime);
  void joinIdentify();
  void saveExcitProcess(std::string name, int identifyTime, IdentifyRun& run);
  // The outcome of the latest run, not stopped: succeeded (error 0) or the
  // error; false when the run was stopped or another came after it.
  bool finishIdentify(IdentifyRun& run, int error);
  // Sleeps; false (early) once the sub-process stops or the run is stopped.
  bool identifySleep(std::chrono::milliseconds time, const IdentifyRun& run);

  // Vision pose server on TCP 8888.
  AutoCalibration autoCalibration_;
  std::unique_ptr<VisionPoseRelay> visionRelay_;  // lives on the event loop's thread

  // Pendant keys and switches: the jog keys with the jog deadman's view of
  // them, the simulated axes.
  PendantJogHold jogHold_;
  std::atomic<std::uint8_t> simulatedAxis_[6] = {};

  // Conveyor camera server and sensor latch; the I/O routes' listening flag.
  ConveyorTrace* conveyorTrace_ = nullptr;
  std::atomic<std::uint8_t> sensorListening_{0};

  // Status light, power and idle threads.
  struct LightPass;
  // Sleeps up to `time` in slices, while the loop runs; false once stopped.
  bool sleepWhileRunning(std::chrono::milliseconds time);
  // Waits in 10 ms steps for the host's record and the server; false once
  // stopped.
  bool waitForServer();
  void lightStatusCode(LightPass& pass);
  void teachButton(LightPass& pass);
  void collisionOutput(LightPass& pass);
  void collisionRecovery(LightPass& pass);
  void externalEmergencyStop(LightPass& pass);
  void safePause(LightPass& pass);
  // An auxiliary-axis sub-command; false without a reply.
  bool sendAuxCommand(std::uint32_t command);
  void powerOff();
  // 200 ms duty steps 3, 5, 6 and 9-11, the HTTP command channel and the
  // 50 ms remote Modbus IO relay; event loop only.
  void scriptEndDuty();
  void collisionInputDuty();
  void panelClearAlarmDuty();
  void switchChangeDuty();
  void httpCommandDuty();
  // Only id 1 with one parameter byte: non-zero asks for enable, zero for
  // disable; then drag mode is left. 0.
  static int httpCmdHandler(DataSubProcess* server, std::uint16_t id, const std::uint8_t* params, std::uint16_t length);
  void networkDuty();
  void sendDhcpLine(const char* signal);
  void applyStaticNetwork(const std::string& ip, const std::string& mask, const std::string& gw);
  void relayModbusIo();
  // Lua run status at the previous tick (1 running).
  int luaStatusLast_ = 0;
  std::uint64_t luaRunsSeen_ = 0;
  std::int32_t scriptWordLast_ = 0;
  // A program whose interpreter was killed or ended with an error status
  // (how: the router's words): its queue stopped and cleared, the script
  // alarm raised, the end logged.
  void scriptFailedEnd(const std::string& how);
  // Set until step 11 has run its first tick (again after the Ethernet
  // route's change); the eth2 link as last recorded (0 up, 1 down).
  std::atomic<std::uint8_t> eth2FirstTick_{1};
  std::atomic<int> eth2Link_{0};

  Activity<DataSubProcess> eventLoop_{this, &DataSubProcess::receiveDataProcess};
  Activity<DataSubProcess> checkIO_{this, &DataSubProcess::checkIOProcess};
  Activity<DataSubProcess> ledSync_{this, &DataSubProcess::ledStatusUpdate};
  Activity<DataSubProcess> powerDetect_{this, &DataSubProcess::powerDetectThread};
  Activity<DataSubProcess> setFan_{this, &DataSubProcess::setFanProcess};

  // The stop duty (its own thread, off the event loop): the remote
  // emergency-stop request and the host's stop input, every 20 ms.
  void stopDutyLoop();
  void stopInputDuty();
  // Stops a pendant jog whose pendant went silent.
  void pendantJogDeadmanDuty();
  // A program whose interpreter was killed or failed, under any remote mode.
  void failedScriptDuty();
  // Stop duty only: the interpreter ends the router has told of, as far as
  // the duty has looked, and when a failed program's queue is cleared again.
  std::uint64_t luaEndsSeen_ = 0;
  std::optional<std::chrono::steady_clock::time_point> secondClearAt_;
  Activity<DataSubProcess> stopDuty_{this, &DataSubProcess::stopDutyLoop};
};
