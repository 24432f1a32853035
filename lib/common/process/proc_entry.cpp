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

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state letter of a stat file of /proc: the first field after the name,
// which closes with the last ')'.
std::optional<char> taskState(const std::string& statPath) {
  const std::string stat = readAll(statPath);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

// The process group of a stat text: the third field after the name
// (state, parent, group).
std::optional<pid_t> groupOf(const std::string& stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  if (!(fields >> state >> parent >> group)) return std::nullopt;
  return static_cast<pid_t>(group);
}

// The pids of /proc, each a number.
template <typename Visit>
void forEachPid(Visit visit) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number <= 0) continue;
    visit(static_cast<pid_t>(number));
  }
  closedir(proc);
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
  const pid_t self = getpid();
  forEachPid([&](pid_t pid) {
    if (pid == self) return;
    const std::optional<std::string> comm = ProcessName(pid);
    if (!comm || *comm != name || ProcessGone(pid)) return;
    found.push_back(pid);
  });
  return found;
}

std::vector<GroupMember> GroupMembers(pid_t group) {
  std::vector<GroupMember> members;
  if (group <= 0) return members;
  forEachPid([&](pid_t pid) {
    const std::optional<pid_t> its = groupOf(readAll(procPath(pid, "stat")));
    if (!its || *its != group) return;
    const std::optional<std::string> comm = ProcessName(pid);
    members.push_back({pid, comm.value_or(""), ProcessGone(pid)});
  });
  return members;
}

}  // namespace zelor::common::process
