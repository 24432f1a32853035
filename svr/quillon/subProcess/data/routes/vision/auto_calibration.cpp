#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "lib/common/network/listen_address.h"
#include "lib/common/util/write_all.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_answer.h"

namespace {

constexpr const char* kIpTag = "ip:";
constexpr const char* kIndexField = ",index:";
constexpr const char* kIndexTag = "index:";
constexpr int kBacklog = 10;
constexpr int kAnswerSliceMs = 10000;
constexpr auto kResponseWait = std::chrono::seconds(2);
// How often a client thread waiting for a request looks whether its PC is gone.
constexpr auto kPeerCheck = std::chrono::milliseconds(500);
// Accepting pauses this long when descriptors or memory run out.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// True once the PC has closed its side (or the connection failed); bytes it
// sent unasked are left for the answer reader.
bool peerClosed(int fd) {
  if (fd < 0) return true;
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

using zelor::common::util::sendAll;

}  // namespace

AutoCalibration::AutoCalibration(int port) : port_(port) {}

AutoCalibration::~AutoCalibration() { stop(); }

int AutoCalibration::init() {
  if (!listener_.joinable()) {
    stopping_ = false;
    listener_ = std::thread(&AutoCalibration::visionAutoCalibrateProcess, this);
  }
  return 1;
}

void AutoCalibration::stop() {
  stopping_ = true;
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
  }
  if (listener_.joinable()) listener_.join();
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (const auto& client : clients_) {
      if (client->fd >= 0) shutdown(client->fd, SHUT_RDWR);
    }
  }
  // Taking each mutex once orders the flag before the waiters' next check.
  { std::lock_guard<std::mutex> lock(reqMutex_); }
  reqCv_.notify_all();
  { std::lock_guard<std::mutex> lock(respMutex_); }
  respCv_.notify_all();
  std::list<std::unique_ptr<Client>> ending;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    ending.swap(clients_);
  }
  for (const auto& client : ending) {
    if (client->thread.joinable()) client->thread.join();
  }
}

int AutoCalibration::boundPort() const { return boundPort_.load(); }

void AutoCalibration::visionAutoCalibrateProcess() {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    if (stopping_) return;
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      std::perror("socket");
      return;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = zelor::common::network::listenAddressIPv4();
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::perror("bind");
      close(fd);
      return;
    }
    std::printf("bind success.\n");
    if (listen(fd, kBacklog) != 0) {
      std::perror("listen");
      close(fd);
      return;
    }
    std::printf("listen success.\n");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) boundPort_ = ntohs(bound.sin_port);
    listenFd_ = fd;
  }

  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int conn = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (conn < 0) {
      if (stopping_) break;
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      std::perror("connect");
      if (error != EMFILE && error != ENFILE && error != ENOMEM && error != ENOBUFS) break;
      // Out of descriptors or memory for now: the port must stay open.
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    const int port = ntohs(peer.sin_port);
    std::printf("new client conn[%d] accepted.\n", conn);
    std::printf("----------------------------------------------\n");
    std::printf("client ip=%s,port=%d\n", ip, port);
    reapClients();
    std::lock_guard<std::mutex> lock(clientsMutex_);
    if (stopping_) {
      close(conn);
      break;
    }
    if (clients_.size() >= kMaxClients) {
      std::printf("%zu vision PCs connected, conn[%d] refused.\n", clients_.size(), conn);
      close(conn);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = conn;
    Client* raw = client.get();
    try {
      // Kept only once its thread runs: a thread that cannot start leaves no
      // entry to join.
      raw->thread = std::thread(&AutoCalibration::clientFun, this, raw, std::string(ip), port);
      clients_.push_back(std::move(client));
    } catch (const std::exception& e) {
      DATA_LOG(kError, "client thread of {}:{} not started: {}", ip, port, e.what());
      close(conn);
    }
  }

  std::lock_guard<std::mutex> lock(listenMutex_);
  close(listenFd_);
  listenFd_ = -1;
  boundPort_ = 0;
}

void AutoCalibration::clientFun(Client* client, std::string address, int) {
  // Only this thread closes the descriptor, at its end.
  const int fd = client->fd;
  const std::string pattern = kIpTag + address;
  for (;;) {
    std::printf("!!! connfd[%d], thread[%s] wait ...\n", fd, pattern.c_str());
    std::uint64_t serial = 0;
    const std::string request = getReqFromQueue(address, fd, &serial);
    std::printf("!!! connfd[%d], thread[%s] strReq : %s\n", fd, pattern.c_str(), request.c_str());
    if (request.empty()) break;

    const std::size_t at = request.find(kIndexTag);
    const std::string command =
        "camCS" +
        (at == std::string::npos ? std::string() : request.substr(at + std::char_traits<char>::length(kIndexTag)));
    std::printf("!!! connfd[%d], strReq: %s, strCmd: %s\n", fd, request.c_str(), command.c_str());
    std::string response;
    if (sendAll(fd, command)) {
      response = readAnswer(fd);
    } else {
      DATA_LOG(kError, "send ERROR");
    }
    std::printf("recvData : %s\n", visionAnswerExcerpt(response).c_str());
    answer(response, serial);
    if (response.empty()) break;
  }
  std::printf("client connfd[%d] closed!, exit\n", fd);
  closeClient(client);
}

std::string AutoCalibration::readAnswer(int fd) {
  char buffer[kAnswerBufferSize];
  std::size_t length = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kAnswerSliceMs);
    if (ready == 0) {
      std::printf("Select timeout ...\n");
      if (stopping_) return "";
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      DATA_LOG(kError, "select ERROR");
      return "";
    }
    char c = 0;
    const ssize_t got = recv(fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0: the vision PC closed the connection.
    if (got <= 0) {
      DATA_LOG(kError, "recv ERROR");
      return "";
    }
    if (c == '&') return std::string(buffer, length);
    // The answer and its terminator must fit the buffer.
    if (length + 1 >= sizeof buffer) {
      DATA_LOG(kError, "recv ERROR: answer longer than {} bytes without '&'", sizeof buffer - 1);
      return "";
    }
    buffer[length++] = c;
  }
}

void AutoCalibration::closeClient(Client* client) {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  if (client->fd >= 0) close(client->fd);
  client->fd = -1;
  client->done = true;
}

void AutoCalibration::reapClients() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if ((*it)->done) {
      // Past closeClient: the thread only returns.
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void AutoCalibration::insertReqQueue(const std::string& request) {
  std::uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(respMutex_);
    respQueue_.clear();
    respPresent_ = false;
    serial = ++nextSerial_;
    awaited_ = serial;
  }
  {
    std::lock_guard<std::mutex> lock(reqMutex_);
    reqQueue_.push_back(request);
    reqSerials_.push_back(serial);
    reqPresent_ = true;
  }
  reqCv_.notify_all();
}

void AutoCalibration::insertRespQueue(const std::string& response) {
  {
    std::lock_guard<std::mutex> lock(respMutex_);
    respQueue_.push_back(response);
    respPresent_ = true;
  }
  respCv_.notify_all();
}

void AutoCalibration::answer(const std::string& response, std::uint64_t serial) {
  {
    std::lock_guard<std::mutex> lock(respMutex_);
    if (serial == 0 || serial != awaited_) {
      DATA_LOG(kWarn, "vision answer after its request timed out, dropped: {}", response);
      return;
    }
    respQueue_.push_back(response);
    respPresent_ = true;
  }
  respCv_.notify_all();
}

std::string AutoCalibration::getReqFromQueue(const std::string& address, int sock, std::uint64_t* serial) {
  std::unique_lock<std::mutex> lock(reqMutex_);
  bool waiting = false;
  for (;;) {
    if (stopping_) return "";
    // A PC that has closed takes no request: the same PC connected again
    // (its new connection has the same address) would lose it to this one.
    if (peerClosed(sock)) return "";
    for (std::size_t i = 0; i < reqQueue_.size(); ++i) {
      std::string named;
      if (!requestAddress(reqQueue_[i], named) || named != address) continue;
      std::string request = std::move(reqQueue_[i]);
      if (serial != nullptr) *serial = reqSerials_[i];
      reqQueue_.erase(reqQueue_.begin() + static_cast<std::ptrdiff_t>(i));
      reqSerials_.erase(reqSerials_.begin() + static_cast<std::ptrdiff_t>(i));
      reqPresent_ = !reqQueue_.empty();
      return request;
    }
    if (!waiting) std::printf("connd [%d],m_reqCv wait ...\n", sock);
    waiting = true;
    // A PC that closed while no request was for it ends its thread at the
    // next look: it would otherwise wait, with its descriptor, until one
    // came. The look's wake-ups print nothing.
    if (reqCv_.wait_for(lock, kPeerCheck) == std::cv_status::timeout) continue;
    std::printf("visionReqQueue front ...\n");
    waiting = false;
  }
}

std::string AutoCalibration::getRespFromQueue() {
  std::string response;
  std::uint64_t serial = 0;
  {
    std::unique_lock<std::mutex> lock(respMutex_);
    if (!respPresent_) respCv_.wait_for(lock, kResponseWait, [this] { return respPresent_ || stopping_.load(); });
    if (!respQueue_.empty()) {
      response = std::move(respQueue_.front());
      respQueue_.pop_front();
    }
    respPresent_ = false;
    serial = awaited_;
    awaited_ = 0;
  }
  if (response.empty() && serial != 0) {
    // Not taken in time: no vision PC connecting later receives it.
    std::lock_guard<std::mutex> lock(reqMutex_);
    for (std::size_t i = 0; i < reqSerials_.size(); ++i) {
      if (reqSerials_[i] != serial) continue;
      reqQueue_.erase(reqQueue_.begin() + static_cast<std::ptrdiff_t>(i));
      reqSerials_.erase(reqSerials_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    reqPresent_ = !reqQueue_.empty();
  }
  return response;
}

bool AutoCalibration::requestAddress(const std::string& request, std::string& address) {
  const std::size_t tag = std::char_traits<char>::length(kIpTag);
  if (request.compare(0, tag, kIpTag) != 0) return false;
  const std::size_t end = request.find(kIndexField, tag);
  if (end == std::string::npos) return false;
  address = request.substr(tag, end - tag);
  return true;
}

int AutoCalibration::parseVisonData(const std::string& text, double& x, double& y, double& r) {
  x = y = r = 0.0;
  if (text.empty()) {
    std::printf("parseVisonData error\n");
    return 0;
  }
  // Nothing of an answer that is no pose is taken, not even its first field.
  const std::optional<VisionPose> pose = parseVisionAnswer(text);
  if (!pose) return 0;
  x = pose->x;
  y = pose->y;
  r = pose->r;
  const double values[] = {x, y, r};
  std::size_t from = 0;
  // A field the answer left out prints as empty.
  for (int i = 0; i < 3; ++i) {
    from = std::min(from, text.size());
    const std::size_t end = std::min(text.find(';', from), text.size());
    std::printf("dpoint[%d] = %f, %s\n", i, values[i], visionAnswerExcerpt(text.substr(from, end - from)).c_str());
    from = end + 1;
  }
  return 1;
}
