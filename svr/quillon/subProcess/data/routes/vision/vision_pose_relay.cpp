#include "svr/quillon/subProcess/data/routes/vision/vision_pose_relay.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <event2/buffer.h>
#include <event2/keyvalq_struct.h>
#include <json/value.h>

#include "lib/common/protocol/http_status.h"
#include "svr/quillon/subProcess/data/routes/vision/auto_calibration.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/http/reply_buffer.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/vision/vision_answer.h"

VisionPoseRelay::VisionPoseRelay(event_base* base, AutoCalibration& vision) : vision_(vision) {
  eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (eventFd_ < 0) return;
  wake_ = event_new(base, eventFd_, EV_READ | EV_PERSIST, &VisionPoseRelay::onDone, this);
  if (wake_ == nullptr || event_add(wake_, nullptr) != 0) {
    if (wake_ != nullptr) event_free(wake_);
    wake_ = nullptr;
    return;
  }
  worker_ = std::thread(&VisionPoseRelay::work, this);
}

VisionPoseRelay::~VisionPoseRelay() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (wake_ != nullptr) event_free(wake_);
  if (eventFd_ >= 0) close(eventFd_);
  // Requests never answered are freed with their connections by the server.
}

bool VisionPoseRelay::submit(evhttp_request* req, const std::string& request) {
  if (wake_ == nullptr || req == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || waiting_.size() >= kMaxWaiting) return false;
    waiting_.push_back(Job{req, request, {}});
  }
  cv_.notify_all();
  return true;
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
    job.reply = replyFor(response);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      done_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    if (write(eventFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
      DATA_LOG(kError, "vision reply not signalled to the event loop");
    }
  }
}

void VisionPoseRelay::onDone(evutil_socket_t fd, short, void* self) {
  auto* relay = static_cast<VisionPoseRelay*>(self);
  std::uint64_t count = 0;
  if (read(fd, &count, sizeof count) < 0) {
    // Nothing signalled: a spurious wake-up.
  }
  std::vector<Job> done;
  {
    std::lock_guard<std::mutex> lock(relay->mutex_);
    done.swap(relay->done_);
  }
  for (Job& job : done) {
    evbuffer* body = evbuffer_new();
    if (body == nullptr) {
      evhttp_send_error(job.req, http_status::kInternalError, "internal error");
      continue;
    }
    evbuffer_add(body, job.reply.data(), job.reply.size());
    evhttp_add_header(evhttp_request_get_output_headers(job.req), "Content-Type", kJsonContentType);
    // A request whose client has gone is freed by this call.
    evhttp_send_reply(job.req, http_status::kOk, "OK", body);
    evbuffer_free(body);
    DATA_LOG(kInfo, "send vision pose: {}", job.reply);
  }
}
