#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "lib/common/plugin/plugin_base.h"
#include "utils/json/json_project_reader.h"

class DataSubProcess;
class ModbusSrv;

namespace zelor::modules::service {

// The operator panel: a Modbus master drives jog mode, jog parameters,
// teaching and run-to through the slave's holding registers; the digital
// I/O and the current position are mirrored into the tables. Commands go to
// the motion kernel through the core sub-process.
class HmiServer : public PluginBase {
 public:
  // The process-wide panel, created on first use.
  static HmiServer& Instance();

  // Keeps both (not owned) and starts the threads Proc and ProcIO.
  void Start(ModbusSrv* modbus, DataSubProcess* data);
  // Ends both threads' loops, waiting at most 2 s for them.
  void Stop();
  bool running() const { return running_.load() != 0; }

  int processTranslate(Packet* packet) override;

  // 1 while running and register 1570 is non-zero.
  int IsClearAlarm();
  void ClearAlarm() {}
  // Current pose into the input registers; for the state-detection thread.
  void UpdateCurrentCoord();

 private:
  HmiServer();

  void Proc(unsigned generation);
  void ProcIO(unsigned generation);
  // The jog's deadman: stops a jog whose key writer has gone or fell silent.
  void JogWatch(unsigned generation);
  void jogModeTick();
  void enterJogMode();
  void leaveJogMode();

  // Registers; a failed read gives 0, without a slave nothing is written.
  int readReg(int n);
  float readFloat(int n);
  void writeReg(int n, int value);
  void writeFloat(int n, float value);

  void InitJogMode();
  void SetParamsRegs();
  void storeRatio(int ratio);
  void sendToolFrame(int index, int queued);
  void sendUserFrame(int index, int queued);
  void IsJog();
  void DoJog();
  void stopJog(int joint, int isPos, int isNeg);
  // Sends the jog's stop; true with a reply (the arm is then still unless a
  // start went out meanwhile).
  bool sendJogStop();
  // The jog keys (positive and negative of each axis) as read this tick.
  void readKeys();
  // Keys held now start no jog until they have been seen released.
  void disarmHeldKeys();
  // Master holder is connected and heard from within the silence limit.
  bool holderPresent(std::uint64_t holder, const char** why = nullptr);
  // A jog the deadman stopped: the panel's own state follows.
  void takeDroppedJog();

  void UpdateTeachPoint();
  void IsUpdatePoint();
  void CoverPoint();
  void Runto();
  bool enableForRunTo();

  // The calling panel thread may go on: running and of the current start.
  bool alive();
  // Sleeps ms unless Stop is asked; false when the thread must end.
  bool pause(int ms);
  void leaveLoop();
  DataSubProcess* data() const { return data_.load(); }

  std::atomic<std::uint8_t> running_{0};
  std::atomic<ModbusSrv*> modbus_{nullptr};
  std::atomic<DataSubProcess*> data_{nullptr};

  std::atomic<bool> inJogMode_{false};
  std::uint8_t isJoint_ = 1;
  bool jogging_ = false;
  bool ready_ = false;
  bool started_ = false;
  std::uint8_t jogCmd_ = 0;
  std::uint8_t arm_ = 0;
  // Jog keys of this tick, and which may start a jog: a key is armed when
  // seen released and spent by the jog it starts (Proc only).
  int keys_[2 * 4] = {};
  bool armed_[2 * 4] = {};
  // Shared with JogWatch: a start may be running (set before it is sent,
  // cleared by a stop with a reply), the starts sent, the jog's coordinate
  // byte, and a jog the deadman stopped that Proc has not taken yet.
  std::atomic<bool> jogHeld_{false};
  std::atomic<std::uint64_t> jogStarts_{0};
  std::atomic<std::uint8_t> jogIsJoint_{1};
  std::atomic<bool> jogDropped_{false};
  // The master that pressed the key the jog runs on: the jog's holder.
  std::atomic<std::uint64_t> jogHolder_{0};

  JsonProjectReader reader_;
  std::string projectName_;
  tagCoordParamsFull currentTool_{};
  tagCoordParamsFull currentUser_{};

  // Threads still inside their loops; Stop waits for 0.
  std::mutex lifeMutex_;
  std::condition_variable lifeCond_;
  int loops_ = 0;
  unsigned generation_ = 0;
  // The start a panel thread belongs to.
  static thread_local unsigned threadGeneration_;
};

}  // namespace zelor::modules::service
