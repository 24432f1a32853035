#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <event2/event.h>
#include <event2/http.h>

class AutoCalibration;

// interface/visionCoordinate without holding the event loop: the wait for the
// vision PC's answer (up to 2 s) runs on a worker, one request at a time, and
// the reply is sent back on the loop's thread, woken through an eventfd.
// Built on the loop's thread and destroyed there before the HTTP server.
class VisionPoseRelay {
 public:
  // Requests waiting beyond the one in hand; more are answered at once as
  // unanswered.
  static constexpr std::size_t kMaxWaiting = 16;

  VisionPoseRelay(event_base* base, AutoCalibration& vision);
  ~VisionPoseRelay();
  VisionPoseRelay(const VisionPoseRelay&) = delete;
  VisionPoseRelay& operator=(const VisionPoseRelay&) = delete;

  bool ready() const { return wake_ != nullptr; }
  // On the loop's thread: the reply to req follows later; false when it
  // cannot be taken (the caller answers itself).
  bool submit(evhttp_request* req, const std::string& request);

  // The reply body for the vision PC's answer ("" when none came in time).
  static std::string replyFor(const std::string& response);

 private:
  struct Job {
    evhttp_request* req;
    std::string request;
    std::string reply;
  };
  void work();
  static void onDone(evutil_socket_t fd, short events, void* self);

  AutoCalibration& vision_;
  int eventFd_ = -1;
  event* wake_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::deque<Job> waiting_;
  std::vector<Job> done_;
  std::thread worker_;
};
