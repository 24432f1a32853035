#include "lib/common/process/proc_entry.h"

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

// The state letter of a stat file of /proc: the first field after the name,
// which closes with the last ')'.
std::optional<char> taskState(const std::string& statPath) {
  std::ifstream in(statPath);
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
  // Every thread, not only the first: a process whose first thread has ended
  // is a zombie while its other threads still run or are still ending.
  DIR* tasks = opendir(procPath(pid, "task").c_str());
  // Nothing to read: ended between the two looks.
  if (tasks == nullptr) return true;
  bool gone = true;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::optional<char> state = taskState(procPath(pid, "task/") + entry->d_name + "/stat");
    if (state && *state != 'Z' && *state != 'X') {
      gone = false;
      break;
    }
  }
  closedir(tasks);
  return gone;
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
