#pragma once

// The remote-I/O master: mirrors the discrete inputs of up to ten Modbus TCP
// devices into the DI image on router channel 14 every 20 ms, writes the DO
// image of channel 13 to their coils, reports connections on channel 15 and
// reconnects devices that went away.
//
// Each device's reads and coil writes run on a thread of its own: a device
// that keeps its connection but stops answering waits out the response
// time-out there, while the other devices' slices and coils go on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/thread/stop_signal.h"

#include "modules/remote_io/do_slice_mailbox.h"
#include "modules/remote_io/modbus_master.h"
#include "modules/remote_io/modbus_tcp_conf.h"

namespace zelor::modules::router {

class ModbusIO {
 public:
  static constexpr int kMaxSlaves = 10;
  static constexpr unsigned char kDoChannel = 13;
  static constexpr unsigned char kDiChannel = 14;
  static constexpr unsigned char kStatusChannel = 15;
  static constexpr std::size_t kImageBytes = kBitsPerSlave * kMaxSlaves;

  static ModbusIO* Instance();
  virtual ~ModbusIO() { Stop(); }
  ModbusIO(const ModbusIO&) = delete;
  ModbusIO& operator=(const ModbusIO&) = delete;

  // Loads the configuration, connects every device and starts both loops;
  // stays idle unless 1 to 10 devices are configured.
  void Start();
  // Ends the loops and joins them; the devices stay connected.
  void Stop();
  int LoadModbusTCPConf(std::vector<ModbusTCPConf_t>& records);
  // 1 when the device is online (connecting it first when it is not), else 0.
  int Connect(int slave);
  // Reads the device's inputs into its slice of the DI image.
  void SyncIO(int slave);
  // 0 when every device is still offline after a reconnect attempt, else 1.
  int CheckOnline();
  // Publishes the DI image every 20 ms.
  void SyncIOLoop();
  void WorkLoop();
  // Hands each configured device its slice of the DO image.
  void HandleDO(const std::uint8_t* image, int length);

 private:
  ModbusIO() = default;
  void writeStatus(std::uint8_t status);
  // One device's thread: its inputs every 20 ms, its coils as slices come.
  void deviceLoop(int slave);
  void writeCoils(int slave, const DoSliceMailbox::Slice& slice);

  std::vector<std::unique_ptr<ModbusMaster>> masters_;
  std::atomic<std::uint8_t> workRun_{0};
  std::atomic<std::uint8_t> syncRun_{0};
  zelor::common::thread::StopSignal stop_;
  std::thread syncThread_;
  std::thread workThread_;
  std::vector<std::unique_ptr<DoSliceMailbox>> mailboxes_;
  std::vector<std::thread> deviceThreads_;
  // Device threads write their slices, the sync loop copies the image out.
  std::mutex imageMutex_;
  // Device threads and the work loop report on channel 15: a write that met
  // another on the channel's lock would sleep a second there.
  std::mutex statusMutex_;
  std::vector<ModbusTCPConf_t> confs_;
  std::int32_t count_ = 0;
  std::uint8_t diImage_[kImageBytes] = {};
};

}  // namespace zelor::modules::router
