#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The vision pose server: vision PCs connect on TCP 8888, one thread serves
// each. The HTTP side queues a request "ip:<address>,index:<index>"; the
// thread of the PC with exactly that address sends it "camCS<index>", reads
// the answer up to "&" and queues it as the response.
//
// The HTTP side makes one request at a time. Every request carries a serial;
// an answer is queued only while its request is the one awaited, so an answer
// that arrives after its request timed out never answers a later one.
class AutoCalibration {
 public:
  static constexpr int kPort = 8888;
  static constexpr std::size_t kAnswerBufferSize = 1024;
  // Vision PCs served at once; more are refused at once.
  static constexpr std::size_t kMaxClients = 16;

  // port 0 takes any free port (for tests); see boundPort.
  explicit AutoCalibration(int port = kPort);
  ~AutoCalibration();
  AutoCalibration(const AutoCalibration&) = delete;
  AutoCalibration& operator=(const AutoCalibration&) = delete;

  // Starts the listener thread unless it runs; 1.
  int init();
  // Ends the listener and every client thread (their sockets shut down,
  // waiters woken) and waits for them. init starts it again.
  void stop();
  // The port listened on once the listener has bound, else 0.
  int boundPort() const;

  // Queues a request for a vision PC; responses left from earlier requests
  // are dropped first.
  void insertReqQueue(const std::string& request);
  void insertRespQueue(const std::string& response);
  // The client side: waits until a request addressed exactly to `address`
  // is queued and takes it (with its serial); "" when stopping or once the
  // PC on `sock` has closed.
  std::string getReqFromQueue(const std::string& address, int sock, std::uint64_t* serial = nullptr);
  // The answer to the last queued request; waits up to 2 s. When none came,
  // the request is withdrawn if it is still queued, and "" is returned.
  std::string getRespFromQueue();

  // x, y and r from "x;y;r;..." and 1 when each of the three is a finite
  // decimal number; otherwise 0 with x, y and r 0 (an empty text included).
  static int parseVisonData(const std::string& text, double& x, double& y, double& r);
  // The address field of a request (between "ip:" and ",index:"); false
  // when the text has no such form.
  static bool requestAddress(const std::string& request, std::string& address);

 private:
  struct Client {
    int fd = -1;
    std::thread thread;
    bool done = false;
  };

  void visionAutoCalibrateProcess();
  void clientFun(Client* client, std::string address, int port);
  // The answer of the PC up to "&"; "" on an error, a closed connection or
  // an answer that fills the buffer without "&".
  std::string readAnswer(int fd);
  // Queues an answer only while its request is awaited.
  void answer(const std::string& response, std::uint64_t serial);
  void closeClient(Client* client);
  void reapClients();

  const int port_;
  std::atomic<int> boundPort_{0};
  std::atomic<bool> stopping_{false};

  std::mutex listenMutex_;
  int listenFd_ = -1;
  std::thread listener_;

  std::mutex clientsMutex_;
  std::list<std::unique_ptr<Client>> clients_;

  std::mutex reqMutex_;
  std::condition_variable reqCv_;
  bool reqPresent_ = false;
  std::deque<std::string> reqQueue_;
  std::deque<std::uint64_t> reqSerials_;  // in step with reqQueue_
  std::uint64_t nextSerial_ = 0;

  std::mutex respMutex_;
  std::condition_variable respCv_;
  bool respPresent_ = false;
  std::deque<std::string> respQueue_;
  std::uint64_t awaited_ = 0;  // serial of the request awaiting its answer, 0 none
};
