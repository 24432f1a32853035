#include "bench/soak/soak_run.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "bench/command_load/stack_clients.h"
#include "bench/soak/background.h"
#include "bench/soak/clients.h"
#include "bench/soak/constants.h"
#include "bench/soak/queue_index.h"
#include "bench/soak/text_file.h"

namespace zelor::bench::soak {

std::optional<Pose> presentPose() {
  const std::vector<unsigned char> packet = onePacket30004(5s);
  if (packet.empty()) return std::nullopt;
  double v[4];
  std::memcpy(v, packet.data() + kPoseOffset, sizeof v);
  return Pose{v[0], v[1], v[2], v[3]};
}

std::optional<Pose> presentJoints() {
  const std::vector<unsigned char> packet = onePacket30004(5s);
  if (packet.empty()) return std::nullopt;
  double v[4];
  std::memcpy(v, packet.data() + kJointsOffset, sizeof v);
  return Pose{v[0], v[1], v[2], v[3]};
}

namespace {

// Three decimals, a zero always written "0.000": the command ports take
// "-0.000" for no number (only "0" and "0." with zeros are a written zero).
double threeDecimals(double v) {
  v = std::round(v * 1000.0) / 1000.0;
  return v == 0.0 ? 0.0 : v;
}

// A joint move: with no option and no frame to put back it queues exactly
// one kernel entry (MovJ and MovL also queue their frames back behind them).
std::string jointMovJ(const Pose& j) {
  char text[160];
  std::snprintf(text, sizeof text, "JointMovJ(%.3f,%.3f,%.3f,%.3f)", threeDecimals(j.x), threeDecimals(j.y),
                threeDecimals(j.z), threeDecimals(j.r));
  return text;
}

std::string movJ(const Pose& p) {
  char text[160];
  std::snprintf(text, sizeof text, "MovJ(%.3f,%.3f,%.3f,%.3f)", threeDecimals(p.x), threeDecimals(p.y),
                threeDecimals(p.z), threeDecimals(p.r));
  return text;
}

}  // namespace

// Every accepted move queued one kernel entry: the queue index rose by the
// number accepted once the queue ran empty.
PhaseResult Soak::movePhase(int round) {
  PhaseResult r;
  r.name = "move " + std::to_string(round);
  std::printf("== move phase %d\n", round);
  QueueIndexReader reader;
  const std::optional<std::uint64_t> before = reader.currentIndex();
  std::atomic<long> accepted{0}, refused{0};
  std::mutex refusalsMutex;
  std::vector<std::string> refusals;
  {
    Background background(false, ports_, &ledger_);
    const auto end = Clock::now() + kPhase;
    std::vector<std::thread> clients;
    for (int c = 0; c < 2; ++c) {
      clients.emplace_back([&, c] {
        CommandLine line(c == 0 ? 29999 : 30003);
        if (!line.connected()) return;
        // Client 0 the even points of a ring of J1 and J4 around the
        // start, client 1 the odd ones: no two moves in a row share a target.
        for (int k = 0; Clock::now() < end; ++k) {
          const double angle = (2 * k + c) * M_PI / 4;
          Pose target = *homeJoints_;
          target.x += 3.0 * std::cos(angle);
          target.r += 3.0 * std::sin(angle);
          const std::string reply = line.call(jointMovJ(target));
          if (reply.empty()) break;
          if (reply.rfind("0,{},", 0) == 0) {
            ++accepted;
          } else {
            ++refused;
            std::lock_guard<std::mutex> lock(refusalsMutex);
            if (refusals.size() < 3 && std::find(refusals.begin(), refusals.end(), reply) == refusals.end())
              refusals.push_back(reply);
          }
          std::this_thread::sleep_for(400ms);
        }
      });
    }
    for (std::thread& t : clients) t.join();
    report(background);
  }
  // The queue runs empty (bounded), the arm comes to rest.
  const auto deadline = Clock::now() + kQueueRunEmpty;
  bool empty = false;
  while (!empty && Clock::now() < deadline) {
    empty = reader.allDone().value_or(false);
    if (!empty) std::this_thread::sleep_for(200ms);
  }
  const bool still = waitForStillArm(20s);
  const std::optional<std::uint64_t> after = reader.currentIndex();
  const long rise = before && after ? static_cast<long>(*after - *before) : -1;
  std::printf("    moves accepted %ld, refused %ld; queue index %s -> %s (rise %ld); queue ran empty: %s\n",
              accepted.load(), refused.load(), before ? std::to_string(*before).c_str() : "?",
              after ? std::to_string(*after).c_str() : "?", rise, empty ? "yes" : "NO");
  for (const std::string& reply : refusals) std::printf("      refused: \"%s\"\n", reply.c_str());
  r.ok = empty && still && rise == accepted.load() && accepted.load() > 0;
  r.note = "accepted " + std::to_string(accepted.load()) + ", index rose " + std::to_string(rise);
  totalAccepted_ += accepted.load();
  totalRefused_ += refused.load();
  return r;
}

// The script client: a Lua program looping joint moves (bench/soak/
// soak_script.lua), started as a user starts one, with RunScript on 29999.
// Its stop file makes it end between two moves after its queue ran out
// (Sync); every index its moves were given is in its moves file. They must
// lie two apart from the start entries on, the last one must be the
// kernel's current index at the end, and the index must have risen by the
// start entries and two per move: no entry lost, none added.
PhaseResult Soak::scriptPhase(int round) {
  PhaseResult r;
  r.name = "script " + std::to_string(round);
  std::printf("== script phase %d\n", round);
  const std::string dir = work_ + "/script";
  std::remove((dir + "/moves.txt").c_str());
  std::remove((dir + "/stop").c_str());
  // A stop phase's Pause and Continue leave the script status "paused" or
  // "running" (the ports share it with scripts): a user stops first.
  const std::string cleared = commandOnce(29999, "StopScript()", 20s);
  QueueIndexReader reader;
  const std::optional<std::uint64_t> before = reader.currentIndex();
  std::string started;
  bool ended = false;
  int interpreters = 0;
  {
    Background background(false, ports_, &ledger_);
    started = commandOnce(29999, std::string("RunScript(") + kScriptProject + ")", 20s);
    if (started.rfind("0,{},", 0) == 0) ++scriptStarts_;
    const auto end = Clock::now() + kPhase;
    while (Clock::now() < end) {
      interpreters = std::max(interpreters, luaProcesses());
      std::this_thread::sleep_for(1s);
    }
    std::ofstream(dir + "/stop") << "stop\n";
    const auto deadline = Clock::now() + kScriptWindDown;
    while (!(ended = readText(dir + "/moves.txt").find("done") != std::string::npos) && Clock::now() < deadline &&
           luaProcesses() > 0) {
      std::this_thread::sleep_for(200ms);
    }
    report(background);
  }
  const bool empty = waitForEmptyQueue(reader);
  const bool still = waitForStillArm(20s);
  const std::optional<std::uint64_t> after = reader.currentIndex();
  const std::string stopped = commandOnce(29999, "StopScript()", 20s);
  const auto gone = Clock::now() + 10s;
  while (luaProcesses() > 0 && Clock::now() < gone) std::this_thread::sleep_for(100ms);
  const int left = luaProcesses();

  std::vector<std::uint64_t> indices;
  long refused = 0;
  std::istringstream lines(readText(dir + "/moves.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line == "refused") ++refused;
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) indices.push_back(std::stoull(line));
  }
  // Every move two entries: the program's CP (MoveJ without a CP option
  // queues it) and the move.
  bool consecutive = !indices.empty();
  for (std::size_t i = 1; i < indices.size(); ++i) {
    consecutive = consecutive && indices[i] == indices[i - 1] + kScriptEntriesPerMove;
  }
  const long accepted = static_cast<long>(indices.size());
  const long rise = before && after ? static_cast<long>(*after - *before) : -1;
  const long expected = kScriptStartEntries + kScriptEntriesPerMove * accepted;
  std::printf(
      "    StopScript before \"%s\"; RunScript answered \"%s\", interpreters seen %d; moves accepted %ld, "
      "refused %ld; their indices %s..%s%s\n",
      cleared.c_str(), started.c_str(), interpreters, accepted, refused,
      indices.empty() ? "-" : std::to_string(indices.front()).c_str(),
      indices.empty() ? "-" : std::to_string(indices.back()).c_str(), consecutive ? " two apart" : " NOT two apart");
  std::printf(
      "    queue index %s -> %s (rise %ld, expected %ld + 2 x %ld = %ld); queue ran empty: %s; program "
      "ended: %s; StopScript \"%s\"; interpreters left %d\n",
      before ? std::to_string(*before).c_str() : "?", after ? std::to_string(*after).c_str() : "?", rise,
      kScriptStartEntries, accepted, expected, empty ? "yes" : "NO", ended ? "yes" : "NO", stopped.c_str(), left);
  r.ok = started.rfind("0,{},", 0) == 0 && stopped.rfind("0,{},", 0) == 0 && ended && empty && still && accepted > 0 &&
         consecutive && rise == expected && before &&
         indices.front() == *before + kScriptStartEntries + kScriptEntriesPerMove && after &&
         indices.back() == *after && left == 0;
  r.note = "script moves accepted " + std::to_string(accepted) + ", index rose " + std::to_string(rise) +
           " (expected " + std::to_string(expected) + ")";
  totalAccepted_ += accepted;
  totalRefused_ += refused;
  scriptAccepted_ += accepted;
  return r;
}

// The arm at rest within the time; a 30004 packet that does not come is
// waited for again.
bool Soak::restWithin(std::chrono::milliseconds timeout, int& tries, int& noPacket, double& lastMove) {
  const auto end = Clock::now() + timeout;
  std::vector<unsigned char> before;
  while (Clock::now() < end) {
    ++tries;
    std::vector<unsigned char> now = onePacket30004(2s);
    if (now.empty()) {
      ++noPacket;
      continue;
    }
    if (!before.empty()) {
      double a[4], b[4];
      std::memcpy(a, before.data() + kJointsOffset, sizeof a);
      std::memcpy(b, now.data() + kJointsOffset, sizeof b);
      lastMove = 0;
      for (int j = 0; j < 4; ++j) lastMove = std::max(lastMove, std::fabs(a[j] - b[j]));
      if (lastMove == 0) return true;
    }
    before = std::move(now);
    std::this_thread::sleep_for(300ms);
  }
  return false;
}

// The kernel's queue ran empty (bounded).
bool Soak::waitForEmptyQueue(QueueIndexReader& reader) {
  const auto deadline = Clock::now() + kQueueRunEmpty;
  while (Clock::now() < deadline) {
    if (reader.allDone().value_or(false)) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

PhaseResult Soak::garbagePhase(int round) {
  PhaseResult r;
  r.name = "garbage " + std::to_string(round);
  std::printf("== garbage-and-drop phase %d\n", round);
  Background background(true, ports_);
  const auto end = Clock::now() + kPhase;
  std::mt19937 random(static_cast<unsigned>(round));
  long answered = 0, settings = 0;
  const char* settingsCommands[] = {"SpeedFactor(50)", "SpeedJ(50)", "CP(50)",        "User(0)",   "Tool(0)",
                                    "AccJ(50)",        "SpeedL(50)", "EnableRobot()", "Continue()"};
  while (Clock::now() < end) {
    for (int port : {29999, 30003}) {
      {
        CommandLine line(port);
        if (!line.connected()) continue;
        // Settings commands, each answered.
        for (const char* c : settingsCommands) {
          ++settings;
          if (!line.call(c).empty()) ++answered;
        }
        // Garbage lines: an error answer or none, never a dead port.
        const std::string junk = garbage(random, 200);
        ::send(line.fd(), junk.data(), junk.size(), MSG_NOSIGNAL);
        // A command split across sends.
        ::send(line.fd(), "Speed", 5, MSG_NOSIGNAL);
        std::this_thread::sleep_for(50ms);
        ::send(line.fd(), "Factor(40)", 10, MSG_NOSIGNAL);
        // A second client on the busy port: refused or held, never served.
        const int second = connectLoopback(port, 200);
        if (second >= 0) close(second);
      }
      // 70,000 bytes without ")", then a close.
      exchangeOnce(port, "MovJ(" + std::string(70000, '1'), 300ms);
      // A close in the middle of a command.
      exchangeOnce(port, "SpeedFactor(3", 10ms);
    }
    std::this_thread::sleep_for(500ms);
  }
  report(background);
  // The ports still serve after all of it.
  const std::string reply = commandOnce(29999, "SpeedFactor(100)", 10s);
  r.ok = reply.rfind("0,{},", 0) == 0 && answered == settings;
  r.note = "settings commands answered " + std::to_string(answered) + "/" + std::to_string(settings) +
           ", port still serves: " + (reply.empty() ? "no" : "yes");
  std::printf("    %s\n", r.note.c_str());
  return r;
}

// Pauses, continues, an emergency stop and the clear; the arm must end at
// rest and enabled again.
PhaseResult Soak::stopPhase(int round) {
  PhaseResult r;
  r.name = "stop " + std::to_string(round);
  std::printf("== stop phase %d\n", round);
  std::optional<Background> background;
  background.emplace(false, ports_);
  const auto end = Clock::now() + kPhase;
  std::atomic<bool> done{false};
  std::thread mover([&] {
    CommandLine line(29999);
    for (int k = 0; line.connected() && !done; ++k) {
      Pose target = *home_;
      target.x += 8.0 * std::cos(k * M_PI / 3);
      target.y += 8.0 * std::sin(k * M_PI / 3);
      if (line.call(movJ(target)).empty()) break;
      std::this_thread::sleep_for(300ms);
    }
  });
  std::vector<std::string> log;
  {
    CommandLine line(30003);
    for (int step = 0; Clock::now() < end - 10s && line.connected(); ++step) {
      std::this_thread::sleep_for(2s);
      const char* command = step % 3 == 0 ? "Pause()" : step % 3 == 1 ? "Continue()" : "EmergencyStop()";
      const std::string reply = line.call(command);
      if (step % 3 == 2) {
        std::this_thread::sleep_for(1s);
        line.call("ClearError()");
        const std::string enabled = line.call("EnableRobot()", 30s);
        log.push_back(std::string(command) + " -> enable \"" + enabled + "\"");
      }
      (void)reply;
    }
  }
  done = true;
  mover.join();
  report(*background);
  // Its readers hold every slot of the feedback ports: the rest check
  // below reads 30004 on a connection of its own.
  background.reset();
  // Stop whatever is left, then the arm at rest and enabled again.
  commandOnce(30003, "ClearError()", 10s);
  const std::string enabled = commandOnce(29999, "EnableRobot()", 30s);
  commandOnce(30003, "Continue()", 10s);
  // Then one move back to where the move phases go round, run to its end:
  // the kernel's current index is then that of the last entry queued, and
  // the entries the stops dropped leave no gap in the next phase's count.
  QueueIndexReader reader;
  const auto settling = Clock::now();
  bool empty = waitForEmptyQueue(reader);
  const std::string back = commandOnce(29999, jointMovJ(*homeJoints_), 20s);
  empty = waitForEmptyQueue(reader) && empty;
  int tries = 0, noPacket = 0;
  double lastMove = -1;
  const bool still = restWithin(60s, tries, noPacket, lastMove);
  const std::optional<std::uint64_t> index = reader.currentIndex();
  std::printf(
      "    move back \"%s\"; queue ran empty: %s, index %s; at rest after %.1f s (%d 30004 reads, %d without "
      "a packet, last change %.6f)\n",
      back.c_str(), empty ? "yes" : "NO", index ? std::to_string(*index).c_str() : "?",
      std::chrono::duration<double>(Clock::now() - settling).count(), tries, noPacket, lastMove);
  r.ok = enabled.rfind("0,{},", 0) == 0 && back.rfind("0,{},", 0) == 0 && empty && still;
  r.note = "enabled again \"" + enabled + "\", at rest: " + (still ? "yes" : "no");
  std::printf("    %s\n", r.note.c_str());
  // The next move phase starts from where the arm now is.
  if (auto pose = presentPose()) home_ = pose;
  if (auto joints = presentJoints()) homeJoints_ = joints;
  return r;
}

}  // namespace zelor::bench::soak
