#pragma once

#include <modbus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "utils/json/project_records.h"
#include "svr/quillon/modbus/modbus_register_map.h"
#include "svr/quillon/modbus/rtu_status_request.h"

namespace zelor::common::network {
class LocalSocket;
}

// The data server's Modbus slave. In TCP mode it serves port 502 with its
// four tables placed in the status memory, so that what other code writes
// there is what masters read; in any other mode it is an RTU slave on the
// RS-485 line with tables of its own, plus a local status service that reads
// them. Destroying it stops its threads and waits for them.
class ModbusSrv {
 public:
  static constexpr int kTcpPort = 502;
  static constexpr int kTcpTableEntries = 10000;
  static constexpr int kRtuTableEntries = 4096;
  static constexpr const char* kRtuDevice = "/dev/ttymxc1";
  // Abstract local-socket name of the RTU status service.
  static constexpr const char* kStatusSocketName = "zelor.modbus.rtu_status";
  using Clock = std::chrono::steady_clock;
  // Masters served at once; more are refused at once.
  static constexpr std::size_t kMaxMasters = 16;
  // A frame begun must be whole within this, or its master is closed.
  static constexpr auto kFrameDeadline = std::chrono::milliseconds(200);
  // A master that sends nothing for this long is closed, freeing its slot.
  static constexpr auto kIdleLimit = std::chrono::seconds(60);
  // Frames answered per master in one turn of the serving loop, so that a
  // master that floods requests never keeps the others waiting.
  static constexpr int kFramesPerTurn = 8;
  // Room for the replies a master has not read yet (the kernel doubles it):
  // a master whose reply does not fit is closed instead of being waited for.
  static constexpr int kReplyBuffer = 32 * 1024;
  // Accepting pauses this long when descriptors or memory run out.
  static constexpr auto kAcceptPause = std::chrono::milliseconds(100);
  static constexpr std::size_t kMbapBytes = 7;
  // A key's presser that sends nothing for longer than this is silent.
  static constexpr auto kKeyWriterSilence = std::chrono::milliseconds(1000);
  // Watched holding registers at most.
  static constexpr int kMaxKeys = 16;

  // A master as the server last saw it: its number (0 none), whether its
  // connection is still open, and when it last sent a whole frame.
  struct KeyWriter {
    std::uint64_t id;
    bool open;
    Clock::time_point heard;
  };

  explicit ModbusSrv(const stModbusConf& conf);
  ~ModbusSrv();
  ModbusSrv(const ModbusSrv&) = delete;
  ModbusSrv& operator=(const ModbusSrv&) = delete;

  // Starts the TCP server thread ("tcp") or the RTU server and status
  // service; again after a stop, and nothing while they run.
  void init();

  // TCP table accessors. -1 without tables, with a null value pointer or with
  // a range outside the table (the two reads print "m_mb_mapping is null" and
  // give 0 without tables).
  int ReadHoldRegs(int index, int n, std::uint16_t* dst);
  int ReadHoldReg(int index, float* value);
  int WriteHoldReg(int index, const std::uint16_t* value);
  int WriteHoldReg(int index, const float* value);
  int WriteInputReg(int index, const float* value);
  int ReadInputReg(int index, std::uint16_t* value);
  int WriteDiscreteReg(int pos, const std::uint8_t* value);
  int WriteDiscreteRegs(int pos, int len, const std::uint8_t* src);
  int WriteCoilsReg(int pos, const std::uint8_t* value);
  int ReadCoilsReg(int pos, std::uint8_t* value);
  int WriteCoilsRegs(int pos, int len, const std::uint8_t* src);
  int ReadCoilsRegs(int pos, int len, std::uint8_t* dst);

  void refreshRegs16Bit(int index, std::uint16_t value);
  // High half into index, low half into index + 1.
  void refreshRegs32Bit(int index, std::uint32_t value);
  void refreshRegs32Bit(int index, const float* value);
  void refreshInCoils(int pos, std::uint8_t value);
  // IO-status types 0, 12, 13, 15, 14 to discrete inputs 0..4.
  void refreshIoStatus(int type, std::uint8_t value);

  void RecordAllJointPostion(const float joints[modbus_map::kJoints]);
  void RecordRunSpeed(const float speeds[modbus_map::kJoints]);
  void RecordServoInfo(const stModbusServo servo[modbus_map::kJoints]);
  void RecordAlarm(std::uint16_t code);
  void RecordRunStatus(std::uint8_t value);
  void RecordAllIoInputStatus(const std::uint8_t in[modbus_map::kIoRecordCount]);
  void RecordAllIoOutputStatus(const std::uint8_t out[modbus_map::kIoRecordCount]);

  // Project number in holding register 1281: a name of decimal digits with a
  // value 1..65535 is stored and rewritten in canonical form (1); anything
  // else stores nothing (0).
  int GetProjectName(std::string& name);
  int SetProjectName(std::string& name);

  const std::string& mode() const { return mode_; }

  // One request of the master connected on fd, taken through the TCP
  // server's context and answered from its tables, as its loop does for
  // each ready client: modbus_receive's result (-1: close the connection).
  // -1 while the server has no tables.
  int serveTcpRequest(int fd);

  // Ends the server threads and waits for them; the tables stay readable.
  void stop();

  // Holding registers [first, last] (at most kMaxKeys) are keys: the master
  // whose write turns one from 0 to non-zero is its presser (the operator
  // panel's jog keys). Writes of other masters that leave a key pressed, or
  // keep it released, change nothing.
  void watchHoldingWrites(int first, int last);
  // The presser of watched register reg, 0 when none or not watched.
  std::uint64_t keyPresser(int reg) const;
  // Master id as the server sees it now: open false once its connection has
  // ended (or when it never was).
  KeyWriter master(std::uint64_t id) const;

 private:
  void initialize();
  void initializeRtu();
  void tcpServerProcess();
  // Reads what the master on fd has sent into its frame buffer (have bytes
  // held, started when the first of the frame in hand came) and answers up
  // to kFramesPerTurn whole frames; bytes of a following frame read with
  // one stay held for the next. -1 when the connection must close (end,
  // error, impossible length, a reply that did not fit), else the bytes read.
  long receiveFrames(int fd, std::uint64_t id, std::uint8_t* frame, std::size_t& have, Clock::time_point& started);
  // The length of the frame that begins the buffer: 0 while its header is
  // incomplete, -1 when impossible.
  static long frameLength(const std::uint8_t* frame, std::size_t have);
  // Whether the buffer begins with a whole frame.
  static bool holdsWholeFrame(const std::uint8_t* frame, std::size_t have);
  // A whole frame of master `id` is about to be answered; server thread only.
  void noteFrame(std::uint64_t id, const std::uint8_t* frame, std::size_t size);
  // A write of the remote stop coil's pressed level raises the stop request
  // at once: the stop holds however soon the coil is written back.
  static void latchStopWrite(const std::uint8_t* pdu, std::size_t size);
  // The connection of master `id` ended; server thread only.
  void noteClosed(std::uint64_t id);
  void rtuServerProcess();
  void rtuStatusProcess();
  static void statusHandler(void* context, int clientFd, const std::uint8_t* request, std::size_t length);

  // The TCP table set while the server runs; null before and after.
  modbus_mapping_t* tables() const { return tcpTables_.load(std::memory_order_acquire); }
  // Keeps a table record that is no longer published until the destructor.
  void retireTables(modbus_mapping_t* mapping);
  bool registersInRange(int index, int n, int entries) const;

  int slaveId_;
  std::string mode_;
  modbus_t* tcpCtx_ = nullptr;
  std::atomic<modbus_mapping_t*> tcpTables_{nullptr};
  std::mutex retiredMutex_;
  std::vector<modbus_mapping_t*> retiredTables_;
  modbus_t* rtuCtx_ = nullptr;
  std::atomic<modbus_mapping_t*> rtuTables_{nullptr};
  int listenFd_ = -1;
  // Wakes the TCP server's select when a stop is asked for.
  int stopEvent_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread tcpThread_;
  std::thread rtuThread_;
  std::thread statusThread_;
  zelor::common::network::LocalSocket* statusSocket_ = nullptr;
  std::mutex statusMutex_;
  std::uint8_t reply_[kStatusReplySize] = {};

  // The watched range, its pressers and the masters' liveness; written by
  // the server thread only.
  std::atomic<int> watchFirst_{-1};
  std::atomic<int> watchLast_{-1};
  std::atomic<std::uint64_t> pressers_[kMaxKeys] = {};
  struct MasterSeen {
    std::atomic<std::uint64_t> id{0};
    std::atomic<Clock::rep> heard{0};
  };
  MasterSeen seen_[kMaxMasters];
  std::uint64_t mastersAccepted_ = 0;
};
