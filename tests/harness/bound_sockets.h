#pragma once

// The IPv4 sockets this process holds, as "address:port": what a server
// really bound, whatever it was asked. Read from the kernel's tables, never
// through the descriptors themselves, which other threads may be opening or
// closing meanwhile.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace zelor::test {

// Local "address:port" of every IPv4 TCP and UDP socket of the network
// namespace, by socket inode.
inline std::map<std::string, std::string> ipv4SocketsByInode() {
  std::map<std::string, std::string> byInode;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/udp"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
        continue;
      }
      const auto colon = local.find(':');
      if (colon == std::string::npos) continue;
      // The address is the raw network-order word printed in hex.
      in_addr addr{};
      addr.s_addr = static_cast<std::uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
      const unsigned long port = std::stoul(local.substr(colon + 1), nullptr, 16);
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &addr, text, sizeof text);
      byInode[inode] = std::string(text) + ":" + std::to_string(port);
    }
  }
  return byInode;
}

inline std::set<std::string> boundSockets() {
  std::set<std::string> found;
  const auto byInode = ipv4SocketsByInode();
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[64] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
    // "socket:[inode]"
    const std::string link = target;
    if (link.rfind("socket:[", 0) != 0 || link.back() != ']') continue;
    const auto it = byInode.find(link.substr(8, link.size() - 9));
    if (it != byInode.end()) found.insert(it->second);
  }
  closedir(dir);
  return found;
}

// The sockets that appeared since `before`.
inline std::set<std::string> newSockets(const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const std::string& s : boundSockets()) {
    if (!before.count(s)) added.insert(s);
  }
  return added;
}

// Every socket of the set is on the address (and there is one).
inline bool allOn(const std::set<std::string>& sockets, const std::string& address) {
  for (const std::string& s : sockets) {
    if (s.rfind(address + ":", 0) != 0) return false;
  }
  return !sockets.empty();
}

inline std::string listed(const std::set<std::string>& sockets) {
  std::string out;
  for (const std::string& s : sockets) out += s + " ";
  return out;
}

}  // namespace zelor::test
