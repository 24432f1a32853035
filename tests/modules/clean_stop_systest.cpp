// brevan started and stopped again and again with a client on every port:
// SIGTERM or SIGINT ends it by returning from main with exit 0, which it
// gives only when every thread it started has been joined (a thread left
// makes it 1), and with no sanitizer report: in the sanitized build the
// exit runs LeakSanitizer, whose exit statistics show that it ran.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/data_server_peer/record_writer.h"
#include "install_paths.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kSanitizerLogs = "/tmp/brevan_clean_stop_sanitizer";
constexpr const char* kExitStats = "AddressSanitizer exit stats";
constexpr int kRounds = 5;

std::string reports() {
  std::string all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(kSanitizerLogs, ignored)) {
    all += readFile(entry.path().string());
  }
  return all;
}

// The sanitizer's output goes to files of kSanitizerLogs, with its exit
// statistics, which only an exit through the exit handlers writes.
class SanitizerLogs {
 public:
  SanitizerLogs() {
    const char* old = std::getenv("ASAN_OPTIONS");
    had_ = old != nullptr;
    saved_ = had_ ? old : "";
    const std::string options =
        (saved_.empty() ? "" : saved_ + ":") + "atexit=1:log_path=" + std::string(kSanitizerLogs) + "/asan";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  ~SanitizerLogs() {
    if (had_) {
      setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
    std::filesystem::remove_all(kSanitizerLogs);
  }
  static void clear() {
    std::filesystem::remove_all(kSanitizerLogs);
    std::filesystem::create_directories(kSanitizerLogs);
  }

 private:
  bool had_ = false;
  std::string saved_;
};

// Checks how brevan ended: returned 0 from main, nothing reported.
void expectCleanExit(int status) {
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a thread was still running at the end of main";
  const std::string reported = reports();
  if (kSanitized) {
    EXPECT_NE(reported.find(kExitStats), std::string::npos) << "main did not return: " << reported;
    EXPECT_EQ(reported.find("ERROR"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("WARNING"), std::string::npos) << reported;
  } else {
    EXPECT_TRUE(reported.empty()) << reported;
  }
}

// The app-protocol transparent cycle: mode 1 with three skipped body bytes.
const std::string kCycleStart("\x55\x66\x77\x88\x00\x03\x00\x04\x01\xAA\xBB\xCC", 12);

class BrevanCleanStop : public ::testing::TestWithParam<int> {};

TEST_P(BrevanCleanStop, StartsAndStopsWithClientsOnEveryPort) {
  SanitizerLogs logs;
  zelor::sim::RecordWriter writer;
  writer.start(zelor::sim::RecordWriter::Mode::Pattern);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SanitizerLogs::clear();
    Brevan brevan;
    ASSERT_TRUE(brevan.waitForPorts());
    ASSERT_TRUE(waitFor([] { return listening(30004) && listening(30005) && listening(30006); }, kStartUpDeadline));
    ASSERT_TRUE(waitFor([] { return listening(6000) && listening(22001); }, kStartUpDeadline));
    std::vector<std::unique_ptr<Client>> clients;
    for (const int port : {29999, 30003, 30004, 30005, 30006, 6000, 22001}) {
      clients.push_back(std::make_unique<Client>(port));
      EXPECT_TRUE(clients.back()->connected()) << "port " << port;
    }
    // The stream runs: a whole record came on 30004.
    EXPECT_EQ(clients[2]->read(1440, kEventDeadline).size(), 1440u);
    // A relay cycle of the app-protocol port runs too.
    EXPECT_EQ(clients[5]->send(kCycleStart), kCycleStart.size());
    const int signal = round % 2 == 0 ? SIGTERM : SIGINT;
    expectCleanExit(brevan.process().stop(signal, zelor::test::kStopDeadline));
  }
  writer.stop();
}

// Four runs of five rounds: twenty starts and stops, each run within a test's time.
INSTANTIATE_TEST_SUITE_P(Runs, BrevanCleanStop, ::testing::Range(0, 4));

// A stop that comes while brevan is still starting ends it as cleanly:
// whatever was started by then is stopped, the rest starts and stops.
TEST(BrevanCleanStopEarly, AStopDuringStartUpEndsItAsCleanly) {
  SanitizerLogs logs;
  struct Moment {
    const char* name;
    std::function<bool()> reached;
  };
  const std::vector<Moment> moments = {
      // Made once the stop signals are taken.
      {"once its console FIFO exists", [] { return std::filesystem::exists(zelor::paths::kFifoBrevan); }},
      {"once the command ports listen", [] { return listening(29999) && listening(30003); }},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    SanitizerLogs::clear();
    Brevan brevan;
    ASSERT_TRUE(waitFor(moment.reached, kStartUpDeadline));
    expectCleanExit(brevan.process().stop(SIGTERM, zelor::test::kStopDeadline));
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
