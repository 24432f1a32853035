/*
 * Passes vision pose requests from the HTTP routes to one worker thread, which talks to
 * AutoCalibration one request at a time. submit queues a job holding a shared Answer and wakes the
 * worker. The worker forwards the request, waits for the response, turns it into a JSON reply and
 * marks the answer done for the route to poll.
 */
#include "svr/quillon/subProcess/data/routes/vision/vision_pose_relay.h"

#include <json/value.h>

#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_answer.h"

VisionPoseRelay::VisionPoseRelay(AutoCalibration& vision)
    : vision_(vision), worker_(&VisionPoseRelay::work, this) {}

VisionPoseRelay::~VisionPoseRelay() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  // The worker sees stopping only between jobs, so this can wait while a request in hand gets its
  // answer or times out.
  if (worker_.joinable()) worker_.join();
  // Answers never given are answered as unanswered by their routes.
}

std::shared_ptr<const VisionPoseRelay::Answer> VisionPoseRelay::submit(const std::string& request) {
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || waiting_.size() >= kMaxWaiting) return nullptr;
    waiting_.push_back(Job{request, answer});
  }
  cv_.notify_all();
  return answer;
}

std::string VisionPoseRelay::replyFor(const std::string& response) {
  double x = 0.0;
  double y = 0.0;
  double r = 0.0;
  const bool isPose = AutoCalibration::parseVisonData(response, x, y, r) != 0;
  Json::Value pose;
  pose["x"] = x;
  pose["y"] = y;
  pose["r"] = r;
  // Zeros because no pose came are no pose.
  if (!isPose) {
    pose["valid"] = false;
    if (!response.empty()) DATA_LOG(kError, "vision answer is not a pose: \"{}\"", visionAnswerExcerpt(response));
  }
  return route_support::styled(pose);
}

void VisionPoseRelay::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    DATA_LOG(kInfo, "recv http req : {}", job.request);
    vision_.insertReqQueue(job.request);
    const std::string response = vision_.getRespFromQueue();
    DATA_LOG(kInfo, "strResp : {}", visionAnswerExcerpt(response));
    job.answer->reply = replyFor(response);
    // The release store follows the reply write and pairs with the route's acquire load, so a
    // reader that sees done also sees the whole reply.
    job.answer->done.store(true, std::memory_order_release);
  }
}
