// The line hook and the three report monitors: print output, call cursor and
// run cursor, each sent as UDP datagrams.

#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "plugin/plugin_lua.h"

namespace {

// The print monitor flushes every 50 ms, and each flush sends at most kPrintBatch queued strings
// as one datagram.
constexpr int kPrintPeriodMs = 50;
constexpr int kCursorPeriodMs = 200;
constexpr int kPrintBatch = 50;

// Counts a monitor out when it leaves its loop.
struct MonitorExit {
  // Because the decrement runs in the destructor, the count drops on every way out of a monitor,
  // early returns included.
  std::atomic<int>& running;
  ~MonitorExit() { running.fetch_sub(1); }
};

}  // namespace

void pluginLua::hook(lua_State* L, lua_Debug* ar) {
  lua_getinfo(L, "Sl", ar);
  const char* source = ar->source;
  // Skips lines run in C functions and in any source whose name lacks "src0.lua". Only the latest
  // position is kept, for example "@…/src0.lua:12", cut to 511 characters.
  if (source == nullptr || std::strcmp(source, "=[C]") == 0 || std::strstr(source, "src0.lua") == nullptr) return;
  char position[512];
  std::snprintf(position, sizeof position, "%s:%d", source, ar->currentline);
  std::lock_guard lock(m_callMutex);
  m_strCallLine.assign(position);
}

// Each report goes out three times: through the socket's default send, then through the "eth2" and
// "WiFi" forms of sendMsg.
void pluginLua::sendReport(UdpClient& socket, const char* data, std::size_t length) {
  const int n = static_cast<int>(length);
  socket.sendMsg(data, n);
  socket.sendMsg("eth2", data, n);
  socket.sendMsg("WiFi", data, n);
}

// The event is stored before anything is sent, so errorPrintSent and errorEventSent can already
// match the copies of this error. The print copy carries a trailing space and goes to the default,
// "eth1" and "eth2" sends, not through sendReport.
void pluginLua::reportScriptError(const std::string& message) {
  const std::string event = "ERROR: " + message;
  const std::string print = event + " ";
  {
    std::lock_guard lock(m_reportedErrorMutex);
    m_reportedEvent = event;
  }
  const int n = static_cast<int>(print.size());
  {
    std::lock_guard lock(m_printMutex);
    m_udpPrint.sendMsg(print.data(), n);
    m_udpPrint.sendMsg("eth1", print.data(), n);
    m_udpPrint.sendMsg("eth2", print.data(), n);
  }
  std::lock_guard lock(m_eventLogMutex);
  std::printf("[ LuaEventLog ]: [length : %u], %s \n", static_cast<unsigned>(event.size()), event.c_str());
  sendReport(m_udpEventLog, event.data(), event.size());
}

// True only for the stored event followed by exactly one space, which is the form
// reportScriptError puts on the print channel.
bool pluginLua::errorPrintSent(const std::string& text) {
  std::lock_guard lock(m_reportedErrorMutex);
  return !m_reportedEvent.empty() && text.size() == m_reportedEvent.size() + 1 && text.back() == ' ' &&
         text.compare(0, m_reportedEvent.size(), m_reportedEvent) == 0;
}

bool pluginLua::errorEventSent(const std::string& text) {
  std::lock_guard lock(m_reportedErrorMutex);
  return !m_reportedEvent.empty() && text == m_reportedEvent;
}

// The first empty string ends the batch early. Returns whether anything was sent, and printMonitor
// drains with it until it returns false.
bool pluginLua::flushPrintQueue() {
  std::string batch;
  for (int i = 0; i < kPrintBatch; ++i) {
    std::string text = m_printQueue.getString();
    if (text.empty()) break;
    batch += text;
    batch += '\n';
  }
  if (batch.empty()) return false;
  std::printf("[ LuaPrint ]: [length : %u], %s \n", static_cast<unsigned>(batch.size()), batch.c_str());
  sendReport(m_udpPrint, batch.data(), batch.size());
  return true;
}

void pluginLua::printMonitor() {
  MonitorExit exit{m_monitorsRunning};
  while (monitorSleep(kPrintPeriodMs)) flushPrintQueue();
  // What the program printed last still goes out.
  while (flushPrintQueue()) {
  }
  // Cleared only after the final drain, so it turns false once the queue has been emptied.
  m_printMonitorRunning.store(false);
}

// changed stays set until a non-empty line has been sent. A line that changes to empty and back to
// the same text therefore goes out again.
void pluginLua::callCursorMonitor() {
  MonitorExit exit{m_monitorsRunning};
  std::string previous;
  bool changed = false;
  while (monitorSleep(kCursorPeriodMs)) {
    std::string current;
    {
      std::lock_guard lock(m_callMutex);
      current = m_strCallLine;
    }
    if (current != previous) {
      changed = true;
      previous = current;
    }
    if (!current.empty() && changed) {
      std::printf("[callCursor], %s\n", current.c_str());
      sendReport(m_udpCallCursor, current.data(), current.size());
      // Set after each line that is sent, so it marks that at least one call position has been
      // reported.
      m_isDebugCall.store(1);
      changed = false;
    }
  }
}

void pluginLua::runCursorMonitor() {
  MonitorExit exit{m_monitorsRunning};
  std::string previousKey;
  while (monitorSleep(kCursorPeriodMs)) {
    Packet* reply = alloc_GetQueuedCmdCurrentIndex();
    if (reply == nullptr) continue;
    unsigned long long index = 0;
    // Only the first 8 bytes of params are read as the queue's current index.
    std::memcpy(&index, reply->params, sizeof(std::uint64_t));
    freePluginPacket(reply);

    const std::string key = std::to_string(index);
    // An index equal to the last one seen does no lookup, so each index is handled once while it
    // stays current.
    if (key == previousKey) continue;
    std::string runLine;
    {
      std::lock_guard lock(m_debugMapMutex);
      auto found = m_debugMap.find(key);
      if (found != m_debugMap.end()) {
        runLine = found->second;
        m_strRunLine = runLine;
        // Keys compare as text: "10" goes before "9".
        m_debugMap.erase(m_debugMap.begin(), std::next(found));
      }
    }
    // Set even when the map had no entry for this key, so that index is not looked up again.
    previousKey = key;
    if (!runLine.empty()) {
      std::printf("[runCursor], %s\n", runLine.c_str());
      sendReport(m_udpRunCursor, runLine.data(), runLine.size());
    }
  }
}
