#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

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
