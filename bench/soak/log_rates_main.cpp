// Log rates while the arm moves: a program moves the arm continuously with
// Sync() after each move (port 30003), a second client polls Sync() on 29999
// beside it, and every log channel is drained as the log viewer would. Prints
// the growth of the data server's log and of the kernel's file, and the
// channels' bytes, per second over the measured time; then whether the
// data server's log still holds its start-up lines.
//   soak_log_rates SECONDS DATA_SERVER_LOG KERNEL_LOG
// Exit status 0 when the data server's log grew under 8 KB/s, the channels
// under 2 KB/s, the start-up lines are still there and moves ran; 1 otherwise.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak/clients.h"
#include "sim/log_reader/log_queue_reader.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zelor::bench::soak::CommandLine;

constexpr int kChannels = 16;
constexpr double kDataServerTarget = 8 * 1024;
constexpr double kChannelsTarget = 2 * 1024;

// Bytes a file grew by, rotations included (sampled often enough that a
// rotation shows as a smaller size).
class FileGrowth {
 public:
  explicit FileGrowth(std::string path) : path_(std::move(path)), last_(size()) {}
  void sample() {
    const long long now = size();
    grown_ += now >= last_ ? now - last_ : now;
    last_ = now;
  }
  long long grown() const { return grown_; }

 private:
  long long size() const {
    struct stat st {};
    return stat(path_.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  std::string path_;
  long long last_;
  long long grown_ = 0;
};

// The bytes and lines of every channel, and the texts that took most bytes.
struct ChannelCounts {
  long long bytes[kChannels] = {};
  long long lines[kChannels] = {};
  std::map<std::string, long long> byText;  // text without its time and prefix
};

void drainChannels(ChannelCounts& counts, bool counting) {
  for (int channel = 0; channel < kChannels; ++channel) {
    for (const std::string& text : zelor::sim::drainLogChannel(channel)) {
      if (!counting) continue;
      counts.bytes[channel] += static_cast<long long>(text.size());
      ++counts.lines[channel];
      // Channel 8 and 9 carry the same kernel lines: keyed on 8 only.
      // The date in front left out, so that copies of a line add up.
      const std::size_t dated = text.rfind("[20", 0) == 0 ? text.find("] ") : std::string::npos;
      const std::string key = dated == std::string::npos ? text : text.substr(dated + 2);
      if (channel != 9) counts.byText["ch" + std::to_string(channel) + " " + key.substr(0, 90)] += text.size();
    }
  }
}

bool enable() {
  const auto end = Clock::now() + 120s;
  while (Clock::now() < end) {
    CommandLine line(29999);
    if (line.connected() && line.call("EnableRobot()", 30s).rfind("0,", 0) == 0) return true;
    std::this_thread::sleep_for(500ms);
  }
  return false;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void printTop(const std::map<std::string, long long>& byText, double seconds) {
  std::vector<std::pair<long long, std::string>> top;
  for (const auto& [text, bytes] : byText) top.emplace_back(bytes, text);
  std::sort(top.rbegin(), top.rend());
  for (std::size_t i = 0; i < top.size() && i < 10; ++i) {
    std::string text = top[i].second;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::printf("      %7.0f B/s  %s\n", static_cast<double>(top[i].first) / seconds, text.c_str());
  }
}

// The data server's lines written since `from`, by their line-log source
// (the time of day in front left out).
std::map<std::string, long long> bySource(const std::string& path, std::size_t from) {
  std::map<std::string, long long> out;
  const std::string text = readFile(path);
  if (from > text.size()) return out;  // rotated meanwhile
  std::istringstream in(text.substr(from));
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find('[');
    const std::size_t close = line.find("] ");
    const std::string key = open != std::string::npos && close != std::string::npos && open < close
                                ? line.substr(open, close + 1 - open)
                                : line.substr(std::min<std::size_t>(13, line.size()), 60);
    out[key] += static_cast<long long>(line.size() + 1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: soak_log_rates SECONDS DATA_SERVER_LOG KERNEL_LOG\n");
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  const std::string dataServerLog = argv[2];
  const std::string kernelLog = argv[3];
  if (seconds < 5) {
    std::fprintf(stderr, "soak_log_rates: at least 5 seconds\n");
    return 2;
  }
  if (!enable()) {
    std::printf("log rates: EnableRobot() never answered 0\n");
    return 1;
  }

  std::atomic<bool> stop{false};
  std::atomic<long> moves{0}, syncs{0}, failures{0};
  std::string firstFailure;  // the mover's only, read after it ended
  // The program: a joint move, then Sync(), again and again.
  std::thread mover([&] {
    CommandLine line(30003);
    const char* const targets[] = {"JointMovJ(20.000,-70.000,-50.000,30.000)",
                                   "JointMovJ(-20.000,-100.000,-40.000,-30.000)"};
    for (int k = 0; line.connected() && !stop.load(); ++k) {
      const std::string moved = line.call(targets[k % 2]);
      const std::string synced = line.call("Sync()", 60s);
      if (moved.rfind("0,", 0) != 0 || synced.rfind("0,", 0) != 0) {
        if (failures++ == 0) firstFailure = moved + " " + synced;
        std::this_thread::sleep_for(200ms);
      }
      ++moves;
    }
  });
  // A second poller of the same command, interleaved with the first.
  std::thread poller([&] {
    CommandLine line(29999);
    while (line.connected() && !stop.load()) {
      if (line.call("Sync()", 60s).rfind("0,", 0) == 0) ++syncs;
      std::this_thread::sleep_for(50ms);
    }
  });

  ChannelCounts counts;
  // A few moves first: the start-up lines and the first move's are no rate.
  const auto warm = Clock::now() + 5s;
  while (Clock::now() < warm) {
    drainChannels(counts, false);
    std::this_thread::sleep_for(10ms);
  }
  FileGrowth dataServer(dataServerLog), kernel(kernelLog);
  const std::size_t dataServerFrom = readFile(dataServerLog).size();
  const long movesBefore = moves.load();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    drainChannels(counts, true);
    dataServer.sample();
    kernel.sample();
    std::this_thread::sleep_for(10ms);
  }
  drainChannels(counts, true);
  dataServer.sample();
  kernel.sample();
  const double measured = std::chrono::duration<double>(Clock::now() - start).count();
  stop.store(true);
  mover.join();
  poller.join();

  long long channelBytes = 0;
  for (long long b : counts.bytes) channelBytes += b;
  const double dataServerRate = static_cast<double>(dataServer.grown()) / measured;
  const double channelRate = static_cast<double>(channelBytes) / measured;
  std::printf("log rates over %.1f s of motion (%ld moves with Sync(), %ld Sync() of the second poller, %ld failed):\n",
              measured, moves.load() - movesBefore, syncs.load(), failures.load());
  if (failures.load() > 0) std::printf("    first failed move: %s\n", firstFailure.c_str());
  std::printf("    data server's log  %8.0f B/s  (target < %.0f)  %s\n", dataServerRate, kDataServerTarget,
              dataServerRate < kDataServerTarget ? "ok" : "MISSED");
  std::printf("    kernel's file      %8.0f B/s  (no target)\n", static_cast<double>(kernel.grown()) / measured);
  std::printf("    log channels       %8.0f B/s  (target < %.0f)  %s\n", channelRate, kChannelsTarget,
              channelRate < kChannelsTarget ? "ok" : "MISSED");
  for (int channel = 0; channel < kChannels; ++channel) {
    if (counts.lines[channel] == 0) continue;
    std::printf("      ch%02d %7.0f B/s %6.1f lines/s\n", channel, static_cast<double>(counts.bytes[channel]) / measured,
                static_cast<double>(counts.lines[channel]) / measured);
  }
  std::printf("    channel texts with most bytes:\n");
  printTop(counts.byText, measured);
  std::printf("    data server's lines with most bytes, by source:\n");
  printTop(bySource(dataServerLog, dataServerFrom), measured);
  const bool startUpKept = readFile(dataServerLog).find("Quillon started") != std::string::npos;
  std::printf("    start-up line \"Quillon started\" still in the data server's log: %s\n", startUpKept ? "yes" : "NO");
  // Refused moves or Sync() answers are the commands' business, not the
  // logs': they are printed above, and the motion must have gone on.
  const bool ok = dataServerRate < kDataServerTarget && channelRate < kChannelsTarget && startUpKept &&
                  moves.load() > movesBefore;
  std::printf("log rates: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
