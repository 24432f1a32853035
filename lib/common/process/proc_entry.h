#pragma once

// What /proc tells of a process.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zelor::common::process {

// The process's name (/proc/<pid>/comm, at most 15 characters), or nothing
// when it is gone.
std::optional<std::string> ProcessName(pid_t pid);

// The process has ended: there is no such process, or only its exit status
// is left (a zombie).
bool ProcessGone(pid_t pid);

// Every living process (zombies left out) whose name is exactly name; this
// process itself is never among them.
std::vector<pid_t> FindByName(const std::string& name);

struct GroupMember {
  pid_t pid = 0;
  std::string name;
  // Ended: only its exit status is left.
  bool gone = false;
};

// Every process whose process group is group, ended ones not yet reaped
// included.
std::vector<GroupMember> GroupMembers(pid_t group);

}  // namespace zelor::common::process
