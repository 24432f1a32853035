#include "common/process/proc_entry.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelor::common::process {

namespace {

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// The state letter of /proc/<pid>/stat: the first field after the name,
// which closes with the last ')'.
std::optional<char> processState(pid_t pid) {
  std::ifstream in(procPath(pid, "stat"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

}  // namespace

std::optional<std::string> ProcessName(pid_t pid) {
  std::ifstream in(procPath(pid, "comm"));
  std::string name;
  if (!std::getline(in, name)) return std::nullopt;
  return name;
}

bool ProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::optional<char> state = processState(pid);
  // No stat to read: ended between the two looks.
  return !state || *state == 'Z' || *state == 'X';
}

std::vector<pid_t> FindByName(const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number <= 0) continue;
    const auto pid = static_cast<pid_t>(number);
    if (pid == self) continue;
    const std::optional<std::string> comm = ProcessName(pid);
    if (!comm || *comm != name || ProcessGone(pid)) continue;
    found.push_back(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace zelor::common::process
