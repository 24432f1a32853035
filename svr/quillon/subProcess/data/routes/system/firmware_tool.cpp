#include "svr/quillon/subProcess/data/routes/system/firmware_tool.h"

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "lib/common/process/spawn.h"
#include "svr/quillon/subProcess/data/data_log.h"

namespace firmware_tool {

const char* imageName(int index, bool xml) {
  if (index == 1) return xml ? "W7Pro_UniIO_XML" : "W7Pro_UniIO_FOE";
  if (index >= 2 && index <= 5) return xml ? "W7Pro_Servo_XML" : "W7Pro_Servo_FOE";
  return nullptr;
}

std::optional<std::string> findImage(const std::string& dir, std::string_view prefix) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) {
    DATA_LOG(kError, "open {} failed: {}", dir, std::strerror(errno));
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name.substr(0, prefix.size()) == prefix) {
      found = std::string(name);
      break;
    }
    DATA_LOG(kInfo, "{} != {}", name, prefix);
  }
  closedir(folder);
  return found;
}

bool run(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  if (args.empty()) return false;
  std::vector<std::string> argv = args;
  argv[0] = program;
  zelor::common::process::SpawnOptions options;
  options.dir = dir;
  // The tool inherits no descriptor of the data server (its HTTP listener
  // among them): a hung tool must not hold the ports.
  options.closeDescriptors = true;
  const pid_t pid = zelor::common::process::Spawn(argv, options);
  if (pid < 0) {
    DATA_LOG(kError, "start of {} failed: {}", program, std::strerror(errno));
    return false;
  }
  // ECHILD: SIGCHLD is ignored, so the child was reaped on its end, which
  // is when the wait returns.
  if (zelor::common::process::WaitChild(pid) == -1 && errno != ECHILD) {
    DATA_LOG(kError, "waitpid for {} failed: {}", program, std::strerror(errno));
  }
  return true;
}

ResultMemory::ResultMemory(const char* keyPath) {
  const key_t key = ftok(keyPath, kKeyId);
  if (key == -1) {
    DATA_LOG(kError, "ftok({}, {}) failed: {}", keyPath, kKeyId, std::strerror(errno));
    return;
  }
  const int id = shmget(key, kSize, IPC_CREAT | 0666);
  if (id == -1) {
    DATA_LOG(kError, "shmget of memory {} failed: {}", kKeyId, std::strerror(errno));
    return;
  }
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    DATA_LOG(kError, "shmat of memory {} failed: {}", kKeyId, std::strerror(errno));
    return;
  }
  at_ = at;
}

ResultMemory::~ResultMemory() {
  if (at_ != nullptr) shmdt(at_);
}

void ResultMemory::write(std::int32_t code) {
  if (at_ != nullptr) std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(at_)).store(code);
}

std::int32_t ResultMemory::read() const {
  return at_ != nullptr ? std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(at_)).load() : kNone;
}

}  // namespace firmware_tool
