#pragma once

// The data server's part for one request word of the robot map, where no data
// server runs: the word is taken (cleared) as soon as it is set, while the
// object lives.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "lib/common/ipc/robot_map.h"

namespace zelor::test {

class RequestTaker {
 public:
  explicit RequestTaker(std::size_t request)
      : thread_([this, request] {
          robotMap& map = robotMap::instance();
          while (!done_.load()) {
            if (map.loadWord(request) != 0) map.storeWord(request, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~RequestTaker() {
    done_ = true;
    thread_.join();
  }
  RequestTaker(const RequestTaker&) = delete;
  RequestTaker& operator=(const RequestTaker&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace zelor::test
