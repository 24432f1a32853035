/*
 * Serves the conveyor camera PCs over TCP and tracks one conveyor's sensor. The constructor starts
 * a server thread that accepts connections and gives each one a client thread; that thread reads
 * "&"-ended messages and forwards each to the owner's sendPointToAlgs. A separately started sensor
 * thread polls one conveyor's digital input and stores that conveyor's encoder value when the
 * level changes to the trigger level. listenMutex_ guards the listening socket and stopping_,
 * clientMutex_ guards the client list, its descriptors and the admission flag, and sensorMutex_
 * serialises starting and joining the sensor thread. Shutdown order matters: the listening socket
 * is shut before the server is joined, then the clients are stopped, then the sensor thread is
 * joined.
 */
#include "svr/quillon/subProcess/data/routes/io/conveyor_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>

#include "lib/common/network/listen_address.h"
#include "svr/quillon/subProcess/data/data_exchange_limit.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/io/io_needs.h"
#include "svr/quillon/subProcess/data/routes/io/vision_message_reader.h"

namespace {

// A separator printed after each accepted connection.
constexpr const char* kDashes = "----------------------------------------------";

// Accept failures that pass once descriptors or memory are free again.
bool acceptRetriable(int error) {
  // These errors are retried after a pause. Any other accept error ends the server loop.
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

}  // namespace

ConveyorTrace::ConveyorTrace(IoNeeds* owner) : owner_(owner) {
  for (int i = 0; i < kConveyors; ++i) {
    lastLevel_[i] = 0;
    sensorIO_[i] = 0;
    triggerType_[i] = 0;
    encoderValue_[i] = 0.0f;
  }
  server_ = std::thread(&ConveyorTrace::DTraceProcess, this);
}

ConveyorTrace::~ConveyorTrace() {
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    // stopping_ is set under the same lock that DTraceProcess takes before publishing listenFd_.
    // If the server has not reached that point, it returns at once; if it has, the shutdown below
    // wakes its accept.
    stopping_ = true;
    // Wakes the blocked accept.
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
  }
  // The server is joined before stopClients, so no client thread can be added after the list is
  // emptied.
  if (server_.joinable()) server_.join();
  stopClients();
  // stopClients has already cleared sensorRunning_, so this join waits at most one period plus the
  // kernel exchange under way.
  std::lock_guard<std::mutex> lock(sensorMutex_);
  if (sensor_.joinable()) sensor_.join();
}

void ConveyorTrace::setConveyorSize(std::uint8_t size) {
  // The size is not range-checked; it is only logged and stored.
  DATA_LOG(kInfo, "set ConveyorSize : {}", size);
  conveyorSize_ = size;
}

void ConveyorTrace::setConveyorID(std::uint8_t id) {
  // For example, id 3 is refused and the previous conveyorID_ is kept.
  if (!validIndex(id)) {
    DATA_LOG(kError, "conveyor {} refused: only 0..{} are tracked", id, kConveyors - 1);
    return;
  }
  conveyorID_ = id;
}

int ConveyorTrace::setSensorIO(int index, std::uint8_t input) {
  if (!validIndex(index)) {
    DATA_LOG(kError, "conveyor {} refused: only 0..{} are tracked", index, kConveyors - 1);
    return 0;
  }
  sensorIO_[index] = input;
  DATA_LOG(kInfo, "set conveyor[{}] SensorIO : {}", index, input);
  return 1;
}

// An out-of-range index reads as 0, the same as an unset input.
std::uint8_t ConveyorTrace::getSensorIO(int index) const { return validIndex(index) ? sensorIO_[index].load() : 0; }

// The sensor thread treats type 0 as "trigger on level 1" and any other value as "trigger on level
// 0".
int ConveyorTrace::setSensorTriggerType(int index, std::uint8_t type) {
  if (!validIndex(index)) {
    DATA_LOG(kError, "conveyor {} refused: only 0..{} are tracked", index, kConveyors - 1);
    return 0;
  }
  triggerType_[index] = type;
  return 1;
}

void ConveyorTrace::recordEncodeValue(int index, float value) {
  // An out-of-range index is ignored without a log, unlike the setters above.
  if (validIndex(index)) encoderValue_[index] = value;
}

float ConveyorTrace::getRecordEncordValue(int index) const {
  return validIndex(index) ? encoderValue_[index].load() : 0.0f;
}

void ConveyorTrace::createSensorProcess() {
  // Holding sensorMutex_ across the join and the start prevents assigning to a still-joinable
  // std::thread, which would call std::terminate.
  std::lock_guard<std::mutex> lock(sensorMutex_);
  sensorRunning_ = false;
  if (sensor_.joinable()) sensor_.join();
  // -1 makes the first sample count as a change, unless the read itself gives -1. If that first
  // sample equals the trigger level, the encoder value is latched at once.
  for (auto& level : lastLevel_) level = -1;
  // Set before the start, so that a stop right after it is not lost.
  sensorRunning_ = true;
  try {
    sensor_ = std::thread(&ConveyorTrace::listenSensorProcess, this);
  } catch (const std::exception& e) {
    // The flag is reset so that sensorRunning() reports that no thread runs.
    sensorRunning_ = false;
    DATA_LOG(kError, "listenSensorProcess not started: {}", e.what());
  }
}

// This only clears the flag; it neither joins nor takes sensorMutex_.
void ConveyorTrace::stopListen() { sensorRunning_ = false; }

void ConveyorTrace::stopSensor() {
  std::lock_guard<std::mutex> lock(sensorMutex_);
  sensorRunning_ = false;
  if (sensor_.joinable()) sensor_.join();
}

void ConveyorTrace::stopClients() {
  stopListen();
  // The clients are moved to a local list so that the joins happen outside clientMutex_. Each
  // client thread takes that lock in closeClient, so joining under it would deadlock.
  std::list<std::unique_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> lock(clientMutex_);
    // From now on the server closes each new connection at once.
    clientsAllowed_ = false;
    for (const auto& c : clients_) {
      // shutdown, not close: the descriptor stays owned by its client thread, which closes it in
      // closeClient, while shutdown makes that thread's blocked read return.
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    }
    clients.swap(clients_);
  }
  // A woken client thread ends at once: it waits on nothing but its socket.
  for (const auto& c : clients) {
    if (c->thread.joinable()) c->thread.join();
  }
}

void ConveyorTrace::allowClients() {
  std::lock_guard<std::mutex> lock(clientMutex_);
  clientsAllowed_ = true;
}

// For example, "a;b;" gives "a" and "b" and returns 2, while "a;;b" gives "a", "", "b" and returns
// 3.
int ConveyorTrace::parseVisonData(const std::string& text, std::vector<std::string>& parts) {
  // parts is emptied even when -1 is returned.
  parts.clear();
  if (text.empty()) {
    DATA_LOG(kError, "parseVisonData error");
    return -1;
  }
  DATA_LOG(kInfo, "ConveyorTrace::parseVisonData: indata: {}", text);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(';', at);
    if (end == std::string::npos) {
      parts.push_back(text.substr(at));
      break;
    }
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return static_cast<int>(parts.size());
}

void ConveyorTrace::DTraceProcess() {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    // A destructor that ran before this point makes the thread end without opening a socket.
    if (stopping_) return;
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      std::perror("[DTrace::DTraceProcess] : socket");
      return;
    }
    // A restarted data server binds again at once.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = zelor::common::network::listenAddressIPv4();
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
      std::perror("[DTrace::DTraceProcess] : bind");
      close(fd);
      return;
    }
    std::printf("[DTrace::DTraceProcess] : bind success.\n");
    if (listen(fd, kBacklog) < 0) {
      std::perror("listen");
      close(fd);
      return;
    }
    std::printf("[DTrace::DTraceProcess] : listen success.\n");
    // listenFd_ is published under the lock, so the destructor either sees it and shuts it down,
    // or has already set stopping_ and this thread returned above.
    listenFd_ = fd;
  }

  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int client = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client < 0) {
      const int error = errno;
      // These two errors are retried at once, without a pause or a log.
      if (error == EINTR || error == ECONNABORTED) continue;
      {
        std::lock_guard<std::mutex> lock(listenMutex_);
        if (!stopping_) std::perror("connect");
        // After the destructor's shutdown, accept fails and stopping_ ends the loop without a log.
        if (stopping_ || !acceptRetriable(error)) break;
      }
      // Out of descriptors or memory for now: the port must stay open.
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
      continue;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    const std::uint16_t port = ntohs(peer.sin_port);
    std::printf("[DTrace::DTraceProcess] : new client conn[%d] accepted.\n", client);
    std::printf("%s\n", kDashes);
    std::printf("[DTrace::DTraceProcess] : client ip=%s,port=%d\n", ip, port);

    // The lock is held for the rest of the iteration, so a new client thread's closeClient waits
    // until its entry is in clients_.
    std::lock_guard<std::mutex> lock(clientMutex_);
    // Finished clients are joined and removed only here or in stopClients, so they do not count
    // toward kMaxClients.
    reapClients();
    if (!clientsAllowed_) {
      // The data sub-process is stopped: nobody would end this client.
      close(client);
      continue;
    }
    if (clients_.size() >= kMaxClients) {
      std::printf("[DTrace::DTraceProcess] : %zu clients connected, conn[%d] refused.\n", clients_.size(), client);
      close(client);
      continue;
    }
    clientFd_ = client;
    static_assert(sizeof clientIp_ == sizeof ip);
    std::copy(std::begin(ip), std::end(ip), std::begin(clientIp_));
    clientPort_ = port;
    auto entry = std::make_unique<Client>();
    // self stays valid after the unique_ptr moves into the list, because the Client object itself
    // does not move. It is erased only after done is set, or after being joined in stopClients.
    Client* self = entry.get();
    self->fd = client;
    try {
      // The thread gets its descriptor and address by value: a later accept
      // overwrites the record above.
      self->thread = std::thread(&ConveyorTrace::clientFun, this, self, client, std::string(ip), port);
      clients_.push_back(std::move(entry));
    } catch (const std::exception& e) {
      DATA_LOG(kError, "client thread of {}:{} not started: {}", ip, port, e.what());
      close(client);
    }
  }
  // Closing under the lock and resetting listenFd_ keeps the destructor from shutting down a
  // closed or reused descriptor.
  std::lock_guard<std::mutex> lock(listenMutex_);
  close(fd);
  listenFd_ = -1;
}

void ConveyorTrace::reapClients() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    // done is the thread's last step, so this join returns almost at once.
    if ((*it)->done.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void ConveyorTrace::clientFun(Client* self, int fd, std::string address, std::uint16_t port) {
  const std::string label = "ip:" + address + ",port:" + std::to_string(port);
  for (;;) {
    const std::string text = fullRead(self, fd, label);
    // An empty text means fullRead has already closed the socket, or that the message was empty.
    if (text.empty()) {
      DATA_LOG(kError, "ConveyorTrace::clientFun, fullRead Data error,break");
      break;
    }
    DATA_LOG(kInfo, "ConveyorTrace::clientFun, fullRead Data:{}", text);
    owner_->sendPointToAlgs(text.c_str());
    // The pause limits forwarding to at most about 50 messages a second per client (1000 / 20 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(kMessagePauseMs));
  }
  // An empty message ("&" alone) leaves the socket open until here.
  closeClient(self);
  DATA_LOG(kInfo, "Exit listen vision !!!");
  // Set last, so that reapClients only joins a thread that is about to return.
  self->done = true;
}

std::string ConveyorTrace::fullRead(Client* self, int fd, const std::string& label) {
  std::string text;
  text.reserve(kReceiveBufferSize);
  // A read waits at most kIdleMs for data and takes at most kReceiveBufferSize bytes for one
  // message.
  switch (vision_message::read(fd, kReceiveBufferSize, text, kIdleMs)) {
    case vision_message::Status::kMessage:
      return text;
    case vision_message::Status::kWaitError:
      DATA_LOG(kError, "select ERROR");
      break;
    case vision_message::Status::kReceiveError:
      DATA_LOG(kError, "recv ERROR");
      break;
    case vision_message::Status::kIdle:
      DATA_LOG(kError, "ConveyorTrace::fullRead, {}: nothing for {} ms, connection closed", label, kIdleMs);
      break;
    case vision_message::Status::kTooLong:
      DATA_LOG(kError, "ConveyorTrace::fullRead, {}: {} bytes without \"&\", message dropped", label,
               kReceiveBufferSize);
      break;
  }
  // Every status other than a message closes the socket.
  closeClient(self);
  return "";
}

void ConveyorTrace::closeClient(Client* self) {
  // stopClients checks fd under the same lock before its shutdown, so it never acts on a
  // descriptor that is already closed and possibly reused.
  std::lock_guard<std::mutex> lock(clientMutex_);
  if (self->fd >= 0) close(self->fd);
  self->fd = -1;
}

void ConveyorTrace::listenSensorProcess() {
  // The kernel answers within a cycle; a sample it misses must not hold the
  // mailbox from others for the full time-out.
  ExchangeLimit limit(kSensorExchangeUs);
  // The conveyor, input and trigger are read once at the start. Later setter calls take effect
  // only at the next createSensorProcess.
  const int c = conveyorID_.load();
  const int input = sensorIO_[c].load();
  const int trigger = triggerType_[c].load() == 0 ? 1 : 0;
  std::printf("thread_id: [%d], start listenSensorProcess, io_index: %d, conveyorID: %d, triggerValue: %d ...\n",
              static_cast<int>(gettid()), input, c, trigger);
  while (sensorRunning_.load()) {
    const int level = owner_->getDILevel(input);
    const int old = lastLevel_[c].load();
    if (level != old) {
      DATA_LOG(kInfo, "listenSensorProcess: DI[{}] Level:{}, conveyorID: {}, old IOLevel: {}", input, level, c, old);
      lastLevel_[c] = level;
      // Only an edge to the trigger level latches a value. With trigger 1, the samples 0, 1, 1, 0
      // latch once, at the second sample.
      if (level == trigger) {
        const float value = owner_->getEncoderValue(static_cast<std::uint8_t>(c));
        DATA_LOG(kInfo, "listenSensorProcess: get conveyorID[{}] EncoderValue : {:f}", c, value);
        recordEncodeValue(c, value);
      }
    }
    // A pulse that starts and ends between two samples is not seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSensorPeriodMs));
  }
  std::printf("thread_id: [%d], EXIT listenSensorProcess ...\n", static_cast<int>(gettid()));
}
