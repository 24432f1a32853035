#pragma once

// The slide rail for whole-stack tests: the simulated drive on a
// pseudo-terminal and tramlet on it, started as the run command's slide
// option starts them, and a whole stack that keeps one connection per text
// port beside it.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "lib/common/ipc/exter_axis_msg.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {

inline constexpr const char* kDriveOut = "/tmp/e2e_slide_drive.out";
inline constexpr const char* kTramletOut = "/tmp/e2e_tramlet.out";
// The default project's axis has 13107 pulses per unit; the driver moves to
// whole pulses, so a reached target is read back within a pulse.
inline constexpr double kArrived = 1e-3;

// The slide drive on a pseudo-terminal and tramlet on it, and the status
// block the driver publishes for the kernel's link.
class SlideRail {
 public:
  ~SlideRail() {
    thawDrive();
    if (tramlet_) tramlet_->stop(SIGTERM);
    tramlet_.reset();
    std::remove(ExterAxisRTU::kOnlineMarker);
    drive_.reset();
    if (shm_ != nullptr) shmdt(shm_);
    std::remove(kDriveOut);
    std::remove(kTramletOut);
  }

  // After the kernel has made the link objects: drive, driver, then marker.
  void start() {
    const std::string drive = (std::filesystem::path(built::kPlcHost).parent_path() / "zelor-slide-drive").string();
    ASSERT_TRUE(std::filesystem::exists(drive)) << drive << " is not built";
    drive_ = std::make_unique<ChildProcess>(std::vector<std::string>{drive}, ChildOptions{"", kDriveOut});
    std::string& device = device_;
    ASSERT_TRUE(waitFor(
        [&] {
          const std::string out = readFile(kDriveOut);
          const auto end = out.find('\n');
          if (end == std::string::npos) return false;
          device = out.substr(0, end);
          return true;
        },
        kStartUpDeadline))
        << "the simulated drive named no device";

    tramlet_ = std::make_unique<ChildProcess>(std::vector<std::string>{built::kTramlet, device, "1"},
                                              ChildOptions{"", kTramletOut});
    ASSERT_TRUE(waitFor([&] { return output().find("paramInit:lead=") != std::string::npos; }, 20s)) << output();

    const key_t key = ftok(ExterAxisRTU::kKeyPath, ExterAxisRTU::kKeyId);
    const int shmId = shmget(key, ExterAxisRTU::kStatusMemorySize, 0);
    semId_ = semget(key, 1, 0);
    ASSERT_GE(shmId, 0) << "no status memory";
    ASSERT_GE(semId_, 0) << "no status semaphore";
    void* address = shmat(shmId, nullptr, SHM_RDONLY);
    ASSERT_NE(address, reinterpret_cast<void*>(-1));
    shm_ = address;
    // Published from here on.
    ASSERT_TRUE(waitFor([&] { return status().has_value(); }, kEventDeadline));
  }

  static void putMarker() { std::ofstream(ExterAxisRTU::kOnlineMarker).flush(); }

  // The block as last published, copied under the semaphore.
  std::optional<ExterAxisRTU::ExterAxisStatus> status() {
    if (shm_ == nullptr) return std::nullopt;
    sembuf p{0, -1, SEM_UNDO};
    const timespec wait{1, 0};
    if (semtimedop(semId_, &p, 1, &wait) != 0) return std::nullopt;
    ExterAxisRTU::ExterAxisStatus s{};
    std::memcpy(&s, shm_, sizeof s);
    sembuf v{0, 1, SEM_UNDO};
    semop(semId_, &v, 1);
    return s;
  }
  // The published position; NaN without a status.
  double position() {
    const auto s = status();
    return s ? static_cast<double>(s->position) : std::nan("");
  }
  bool enabled() {
    const auto s = status();
    return s && (s->statusWord & 4) != 0;
  }

  std::string output() const { return readFile(kTramletOut); }
  bool running() { return tramlet_ && tramlet_->running(); }
  // The drive's line below /dev ("pts/N").
  const std::string& device() const { return device_; }

  // The driver killed where it stands, and its marker gone as the run's
  // rail step removes it when the driver ends.
  void killDriver() {
    if (tramlet_) tramlet_->stop(SIGKILL);
    killed_ = true;
    std::remove(ExterAxisRTU::kOnlineMarker);
  }
  bool killed() const { return killed_; }

  // The drive stopped where it stands (it answers nothing, the driver's
  // requests pile up on its line) and let go again.
  void freezeDrive() {
    if (drive_) kill(drive_->pid(), SIGSTOP);
  }
  void thawDrive() {
    if (drive_) kill(drive_->pid(), SIGCONT);
  }

 private:
  std::unique_ptr<ChildProcess> drive_;
  std::unique_ptr<ChildProcess> tramlet_;
  std::string device_;
  bool killed_ = false;
  int semId_ = -1;
  void* shm_ = nullptr;
};

class SlideRailStack : public WholeStack {
 protected:
  void TearDown() override {
    if (rail_ && !rail_->killed()) {
      EXPECT_TRUE(rail_->running()) << "tramlet ended during the test\n" << rail_->output();
    }
    rail_.reset();
    dashboard_.reset();
    moves_.reset();
    WholeStack::TearDown();
  }

  // One line on the port's connection, kept for the whole test: a port
  // serves one client at a time, and a connection made right after the last
  // one closed may find the slot still taken. The reply up to its ';', or
  // what came instead.
  std::string ask(int port, const std::string& line, std::chrono::milliseconds timeout) {
    if (!post(port, line)) return "(not connected)";
    return answer(port, timeout);
  }
  // The two halves of ask: the line sent, and its reply read later.
  bool post(int port, const std::string& line) {
    std::unique_ptr<Client>& client = port == 29999 ? dashboard_ : moves_;
    if (!client) client = acceptedClient(port, 20s);
    if (!client) return false;
    client->send(line);
    return true;
  }
  std::string answer(int port, std::chrono::milliseconds timeout) {
    std::unique_ptr<Client>& client = port == 29999 ? dashboard_ : moves_;
    if (!client) return "(not connected)";
    std::string reply;
    const auto deadline = Clock::now() + timeout;
    while (reply.empty() || reply.back() != ';') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) break;
      const std::string got = client->read(1, left);
      if (got.empty()) break;
      reply += got;
    }
    return reply;
  }

  std::string explain() {
    const auto s = rail_->status();
    std::string text = "axis at " + std::to_string(rail_->position());
    if (s) {
      text += ", command index " + std::to_string(s->cmdIndex) + ", reached " + std::to_string(s->reachedIndex) +
              ", state word " + std::to_string(s->statusWord) + ", alarm flags " + std::to_string(s->alarmFlags);
    }
    return text + "\ntramlet:\n" + rail_->output();
  }

  std::unique_ptr<SlideRail> rail_;
  std::unique_ptr<Client> dashboard_;
  std::unique_ptr<Client> moves_;
};

}  // namespace zelor::test
