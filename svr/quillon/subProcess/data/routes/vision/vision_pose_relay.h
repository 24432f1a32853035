#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class AutoCalibration;

// interface/visionCoordinate without holding the event loop: the wait for the
// vision PC's answer (up to 2 s) runs on a worker, one request at a time.
// The route's deferred reply looks at the answer from the loop's timer and
// answers through its result, as every route does.
class VisionPoseRelay {
 public:
  // Requests waiting beyond the one in hand; more are answered at once as
  // unanswered.
  static constexpr std::size_t kMaxWaiting = 16;

  // One request's answer: the reply body, written by the worker before done.
  struct Answer {
    std::atomic<bool> done{false};
    std::string reply;
  };

  explicit VisionPoseRelay(AutoCalibration& vision);
  ~VisionPoseRelay();
  VisionPoseRelay(const VisionPoseRelay&) = delete;
  VisionPoseRelay& operator=(const VisionPoseRelay&) = delete;

  // The answer to come, or null when the request cannot be taken (the
  // caller answers itself).
  std::shared_ptr<const Answer> submit(const std::string& request);

  // The reply body for the vision PC's answer ("" when none came in time).
  static std::string replyFor(const std::string& response);

 private:
  struct Job {
    std::string request;
    std::shared_ptr<Answer> answer;
  };
  void work();

  AutoCalibration& vision_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::deque<Job> waiting_;
  std::thread worker_;
};
