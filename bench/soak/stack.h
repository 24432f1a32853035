#pragma once

// The stack's processes, found from its roots in /proc, and the sockets they
// listen on, each with the soak client that plays it.

#include <map>
#include <string>
#include <vector>

namespace zelor::bench::soak {

struct Process {
  int pid = 0;
  std::string name;
};

// True while the process runs (not a zombie).
bool alive(int pid);

// The roots and every process they started, and the script interpreter
// (started through a shell that exits, so its parent is the namespace's init).
std::vector<Process> stackProcesses(const std::vector<int>& roots);

// Script interpreters running now.
int luaProcesses();

struct Listener {
  std::string kind;   // tcp, udp, unix
  std::string where;  // port number, or the local socket's name
  std::string process;
};

// Listening sockets of the stack's processes, from `ss -ltnuxp`.
std::vector<Listener> listeners(const std::vector<Process>& stack);

// Which soak client plays each listener.
const std::map<std::string, std::string>& roleTable();

std::string keyOf(const Listener& l);

}  // namespace zelor::bench::soak
