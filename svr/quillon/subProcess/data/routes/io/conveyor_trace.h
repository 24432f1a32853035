#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IoNeeds;

// Conveyor tracking beside the data sub-process: the conveyor camera's PC
// connects on TCP 8080 and every "&"-ended object message it sends goes to
// the motion kernel; on request a sensor thread watches one conveyor's
// photo-electric input and latches that conveyor's encoder value at the
// trigger edge.
class ConveyorTrace {
 public:
  static constexpr int kPort = 8080;
  static constexpr int kBacklog = 10;
  static constexpr int kConveyors = 3;
  static constexpr std::size_t kReceiveBufferSize = 1024;
  static constexpr int kSensorPeriodMs = 20;
  static constexpr int kMessagePauseMs = 20;
  static constexpr int kSensorExchangeUs = 100'000;
  // Camera PCs served at once; more are refused at once.
  static constexpr std::size_t kMaxClients = 16;
  // A camera PC that sends nothing for this long is closed.
  static constexpr int kIdleMs = 60'000;
  // Accepting pauses this long when descriptors or memory run out.
  static constexpr int kAcceptPauseMs = 100;

  // Starts the server thread at once.
  explicit ConveyorTrace(IoNeeds* owner);
  // Ends the server, client and sensor threads and waits for them.
  ~ConveyorTrace();
  ConveyorTrace(const ConveyorTrace&) = delete;
  ConveyorTrace& operator=(const ConveyorTrace&) = delete;

  void setConveyorSize(std::uint8_t size);
  std::uint8_t getConveySize() const { return conveyorSize_.load(); }
  // An index outside 0..2 is refused (logged, nothing changes).
  void setConveyorID(std::uint8_t id);
  std::uint8_t getConveyorID() const { return conveyorID_.load(); }
  // 1 when stored, 0 for an index outside 0..2.
  int setSensorIO(int index, std::uint8_t input);
  std::uint8_t getSensorIO(int index) const;
  int setSensorTriggerType(int index, std::uint8_t type);
  void recordEncodeValue(int index, float value);
  // The encoder value latched at the last trigger; 0 for an index outside 0..2.
  float getRecordEncordValue(int index) const;

  // Forgets the last levels and starts the sensor thread for the current
  // conveyor (a finished earlier one is joined first).
  void createSensorProcess();
  // The sensor thread ends within one period.
  void stopListen();
  // Tells the sensor thread to end and waits for it (at most one period and
  // the kernel exchange under way).
  void stopSensor();
  bool sensorRunning() const { return sensorRunning_.load(); }

  // Ends the client threads (their sockets shut down) and waits for them;
  // tells the sensor thread to end without waiting (it may be in a kernel
  // exchange). Until allowClients, a new connection is closed at once.
  void stopClients();
  void allowClients();

  // The text split at ";" (a trailing ";" leaves no empty last part); the
  // number of parts, -1 for an empty text.
  int parseVisonData(const std::string& text, std::vector<std::string>& parts);

 private:
  struct Client {
    std::thread thread;
    int fd = -1;  // -1 once the thread closed it
    std::atomic<bool> done{false};
  };

  void DTraceProcess();
  void clientFun(Client* self, int fd, std::string address, std::uint16_t port);
  // One message, or "" after closing the socket.
  std::string fullRead(Client* self, int fd, const std::string& label);
  void closeClient(Client* self);
  void reapClients();
  void listenSensorProcess();
  static bool validIndex(int index) { return index >= 0 && index < kConveyors; }

  IoNeeds* owner_;

  // The listening socket; stopping_ refuses a late start of the server.
  std::mutex listenMutex_;
  int listenFd_ = -1;
  bool stopping_ = false;
  std::thread server_;

  // The last accepted client, kept for the log; each client thread gets its
  // own copy of descriptor and address.
  std::mutex clientMutex_;
  int clientFd_ = -1;
  char clientIp_[16] = {};
  std::uint16_t clientPort_ = 0;
  std::list<std::unique_ptr<Client>> clients_;
  bool clientsAllowed_ = true;

  std::atomic<std::uint8_t> conveyorSize_{0};
  std::atomic<std::uint8_t> conveyorID_{0};
  std::atomic<int> lastLevel_[kConveyors] = {};
  std::atomic<std::uint8_t> sensorIO_[kConveyors] = {};
  std::atomic<std::uint8_t> triggerType_[kConveyors] = {};
  std::atomic<float> encoderValue_[kConveyors] = {};

  std::mutex sensorMutex_;
  std::thread sensor_;
  std::atomic<bool> sensorRunning_{false};
};
