#include "modules/service/identify_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/common/thread/stop_signal.h"
#include "lib/common/transport/segment.h"
#include "lib/common/util/write_all.h"
#include "install_paths.h"

namespace zelor::modules::service {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kWriteArea = 1024;
constexpr std::size_t kChannelBufferSize = 17408;

// The service's own handle on segment 12, opened with the service.
zelor::common::transport::Segment& identifySegment() {
  static zelor::common::transport::Segment _segment(12);
  return _segment;
}

// The service's thread and its stop, joined at the latest at exit.
zelor::common::thread::StopSignal gStop;
struct ServiceThread {
  ~ServiceThread() { stop(); }
  void stop() {
    std::lock_guard lock(mutex);
    gStop.request();
    if (thread.joinable()) thread.join();
  }
  std::mutex mutex;
  std::thread thread;
} gService;

}  // namespace

int IdentifyWrite(unsigned char channel, const void* data, unsigned length) {
  if (length > kWriteArea) {
    std::printf("[IdentifyWrite] %u bytes do not fit the %u-byte area\n", length, kWriteArea);
    return 0;
  }
  unsigned char area[kWriteArea] = {};
  std::memcpy(area, data, length);
  if (identifySegment().Write(channel, area, static_cast<unsigned short>(length)) != 1) return 0;
  return static_cast<int>(length);
}

int IdentifyRead(unsigned char channel, void* buffer) { return identifySegment().Read(channel, buffer); }

namespace {

// Copies source into target through descriptors. /tmp is everyone's: the
// source is opened without following a link and taken only when it is a
// regular file of this program's user with no other name (a hard link could
// name a file the user may read but must not publish); what lies at the
// target's name is replaced, never written through. Empty, or why the file was not copied.
std::string copyOwnFile(const fs::path& source, const fs::path& target) {
  const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return std::string("can not open: ") + std::strerror(errno);
  struct stat st{};
  std::string why;
  if (fstat(in, &st) != 0) {
    why = std::string("can not stat: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_uid != geteuid()) {
    why = "owned by another user";
  } else if (st.st_nlink != 1) {
    why = "has other names";
  }
  if (!why.empty()) {
    close(in);
    return why;
  }
  // Written beside the target and renamed over it: a FIFO there is never
  // waited on, another name of some file never written through.
  std::string temp = target.parent_path().string() + "/.identify.XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    return std::string("can not create the copy: ") + std::strerror(errno);
  }
  fchmod(out, 0644);
  char chunk[65536];
  ssize_t n = 0;
  bool ok = true;
  while (ok && (n = read(in, chunk, sizeof chunk)) != 0) {
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    ok = common::util::writeAll(out, chunk, static_cast<std::size_t>(n));
  }
  ok = fsync(out) == 0 && ok;
  ok = close(out) == 0 && ok;
  close(in);
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (ok) return std::string();
  why = std::string("can not write the copy: ") + std::strerror(errno);
  unlink(temp.c_str());
  return why;
}

}  // namespace

int moveIdentificationFiles(const std::string& sourceDir, const std::string& prefix, const std::string& destDir) {
  std::error_code ec;
  std::vector<fs::path> sources;
  for (fs::directory_iterator it(sourceDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) sources.push_back(it->path());
  }
  std::sort(sources.begin(), sources.end());
  int moved = 0;
  for (const fs::path& source : sources) {
    const fs::path target = fs::path(destDir) / source.filename();
    const std::string why = copyOwnFile(source, target);
    if (!why.empty()) {
      std::printf("[AutoIdentifyThread] %s not copied to %s: %s; kept\n", source.c_str(), target.c_str(),
                  why.c_str());
      continue;
    }
    if (unlink(source.c_str()) != 0) {
      std::printf("[AutoIdentifyThread] can not remove %s: %s\n", source.c_str(), std::strerror(errno));
    }
    ++moved;
  }
  return moved;
}

void AutoIdentifyThread() {
  std::vector<unsigned char> buffer(std::max<std::size_t>(identifySegment().Conf().GetBlockBufSize(),
                                                          kChannelBufferSize));
  do {
    if (IdentifyRead(kIdentifyRequestChannel, buffer.data()) > 0) {
      std::puts("===================  start Identify cp  ===========================");
      moveIdentificationFiles("/tmp", "identify", std::string(zelor::paths::kProjectDir) + "/process/identify/");
      const unsigned char done = 1;
      IdentifyWrite(kIdentifyDoneChannel, &done, 1);
      std::puts("===================  Auto Identify is over ===========================");
    }
  } while (gStop.pause(std::chrono::seconds(1)));
}

void StartAutoIdentifyServer() {
  std::lock_guard lock(gService.mutex);
  if (gService.thread.joinable()) return;
  gStop.reset();
  gService.thread = std::thread(AutoIdentifyThread);
}

void StopAutoIdentifyServer() { gService.stop(); }

}  // namespace zelor::modules::service
