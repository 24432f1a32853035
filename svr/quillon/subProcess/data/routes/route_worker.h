#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "svr/quillon/subProcess/data/http/http_request.h"

// Slow work a route hands off the event loop (a child process, a shell
// line): it runs on its own thread; the route's deferred reply looks at
// done() from the loop's timer and joins before it takes the result.
class RouteWorker {
 public:
  explicit RouteWorker(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          done_.store(true);
        }) {}
  ~RouteWorker() { join(); }
  RouteWorker(const RouteWorker&) = delete;
  RouteWorker& operator=(const RouteWorker&) = delete;

  bool done() const { return done_.load(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Runs `work` on a worker and defers the request's reply until it has ended
// (looked at every `poll`; a closing loop waits for it); `then` runs on the
// loop and returns the route's result.
inline void answerAfterWork(HttpRequest& request, std::function<void()> work, std::chrono::milliseconds poll,
                            std::function<RouteResult()> then) {
  auto worker = std::make_shared<RouteWorker>(std::move(work));
  request.finishPoll = poll;
  request.finish = [worker, then = std::move(then)](FinishCall call) -> std::optional<RouteResult> {
    if (call != FinishCall::kClosing && !worker->done()) return std::nullopt;
    worker->join();
    return then();
  };
}
