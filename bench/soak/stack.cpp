/*
 * Finds a stack's processes by walking /proc parent links up from each pid to the given roots, and
 * also takes every live process whose command name starts with "lua", whatever its parent.
 * listeners() runs `ss` and keeps the TCP, UDP and unix listening sockets whose owner pid is one
 * of those processes, one entry per kind and address. keyOf() builds the "kind:where" string that
 * roleTable() is keyed by, so each found listener can be looked up there.
 */
#include "bench/soak/stack.h"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "bench/soak/constants.h"
#include "bench/soak/text_file.h"

namespace zelor::bench::soak {
namespace {

int parentOf(int pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // The command name in stat may itself hold spaces or parentheses, so the last ')' is found and
  // ") " skipped to reach the state and then the parent field; an unreadable file gives -1.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  int parent = -1;
  fields >> state >> parent;
  return parent;
}

std::string commOf(int pid) {
  std::string name = readText("/proc/" + std::to_string(pid) + "/comm");
  // The comm file ends with a newline, which is dropped so the name compares as plain text.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string run(const std::string& command) {
  std::string out;
  // Gives an empty string when the command cannot be started; output is read in chunks until end
  // of file.
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

}  // namespace

bool alive(int pid) {
  // Signal 0 only tests that the pid exists and can be signalled; a state of Z after the closing
  // parenthesis marks a zombie, which counts as not alive.
  return kill(pid, 0) == 0 && readText("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
}

std::vector<Process> stackProcesses(const std::vector<int>& roots) {
  std::map<int, int> parents;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) {
      const int pid = std::atoi(e->d_name);
      // Entries of /proc that are not pids parse as 0 and are skipped.
      if (pid > 0) parents[pid] = parentOf(pid);
    }
    closedir(dir);
  }
  std::vector<Process> out;
  for (const auto& [pid, parent] : parents) {
    const std::string name = commOf(pid);
    if (name.rfind("lua", 0) == 0 && alive(pid)) {
      out.push_back({pid, name});
      continue;
    }
    // The walk starts at the pid itself, so a root counts as its own member; it stops at pid 1, or
    // at -1 when a parent is unreadable or not in the map.
    for (int p = pid; p > 1; p = parents.count(p) ? parents[p] : -1) {
      if (std::find(roots.begin(), roots.end(), p) != roots.end()) {
        out.push_back({pid, name});
        break;
      }
    }
  }
  return out;
}

int luaProcesses() {
  int n = 0;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) {
      const int pid = std::atoi(e->d_name);
      if (pid > 0 && commOf(pid).rfind("lua", 0) == 0 && alive(pid)) ++n;
    }
    closedir(dir);
  }
  return n;
}

std::vector<Listener> listeners(const std::vector<Process>& stack) {
  std::set<int> pids;
  for (const Process& p : stack) pids.insert(p.pid);
  std::vector<Listener> out;
  // Listening TCP, UDP and unix sockets, numeric, with owning processes and no header line.
  std::istringstream lines(run("ss -ltnuxpH 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string netid, state, recvq, sendq, local, peer;
    fields >> netid >> state >> recvq >> sendq >> local >> peer;
    std::string rest;
    std::getline(fields, rest);
    // users:(("name",pid=N,fd=M),...)
    bool ours = false;
    std::string process;
    // A line is kept when any of its ("name",pid=N,...) entries has a stack pid; the name of the
    // last such entry is kept.
    for (std::size_t at = rest.find("(\""); at != std::string::npos; at = rest.find("(\"", at + 2)) {
      const std::size_t close = rest.find('"', at + 2);
      const std::size_t pid = rest.find("pid=", at);
      if (close == std::string::npos || pid == std::string::npos) break;
      if (pids.count(std::atoi(rest.c_str() + pid + 4))) {
        ours = true;
        process = rest.substr(at + 2, close - at - 2);
      }
    }
    if (!ours) continue;
    Listener l;
    if (netid == "tcp" || netid == "udp") {
      l.kind = netid;
      l.where = local.substr(local.rfind(':') + 1);
    } else if (netid.rfind("u_", 0) == 0) {
      l.kind = "unix";
      l.where = local;
    } else {
      continue;
    }
    l.process = process;
    // The same port bound over IPv4 and IPv6 yields a single entry, keeping the first process
    // seen.
    if (std::none_of(out.begin(), out.end(), [&](const Listener& o) { return o.kind == l.kind && o.where == l.where; }))
      out.push_back(l);
  }
  return out;
}

const std::map<std::string, std::string>& roleTable() {
  static const std::map<std::string, std::string> roles = {
      {"tcp:29999",
       "command client: moves, RunScript/StopScript, settings commands, garbage, split, overlong, "
       "mid-command close"},
      {"tcp:30003", "command client: moves, settings commands, garbage, split, overlong, mid-command close"},
      {"tcp:30004", "ten readers, a stalled reader, mid-packet close, an eleventh client, reconnects"},
      {"tcp:30005", "ten readers, a stalled reader, mid-packet close, an eleventh client, reconnects"},
      {"tcp:30006", "ten readers, a stalled reader, mid-packet close, an eleventh client, reconnects"},
      {"tcp:12345",
       "HTTP: GET routes, valid POSTs, settings writes, script start, bad JSON, over-limit bodies, "
       "garbage request lines, slow headers"},
      {"tcp:502", "Modbus TCP: table reads, writes (FC 5/6/15/16) read back, garbage ADUs, mid-request closes"},
      {std::string("unix:@") + kStatusSocket, "RTU status requests, garbage frames, mid-frame closes"},
      {"tcp:22001", "file server: GET, garbage request lines, mid-request closes"},
      {"tcp:6000", "app relay: garbage frames, mid-frame closes, reconnects"},
      {"tcp:8080", "conveyor server: garbage messages, mid-message closes, reconnects"},
      {"tcp:8888", "vision pose server: garbage messages, mid-message closes, reconnects"},
      {"tcp:11000", "kernel log stream: reads, garbage sends (discarded), mid-stream closes, reconnects"},
  };
  return roles;
}

std::string keyOf(const Listener& l) { return l.kind + ":" + l.where; }

}  // namespace zelor::bench::soak
