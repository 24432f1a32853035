/*
 * Puts background load on the soak's non-motion ports. The constructor first opens
 * kFeedbackClients readers on each of ports 30004 to 30006, then starts the HTTP, Modbus TCP and
 * status-socket loops, plus a rough loop when asked. The rough loop sends garbage, cut frames and
 * idle connections, and pauses the first reader of each port. framingErrors skips those paused
 * readers and stalledDropped counts them. Every loop shares the atomic stop_ flag and the Traffic
 * counters; the destructor sets stop_ and joins the loops before the readers go.
 */
#include "bench/soak/background.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/soak/clients.h"
#include "bench/soak/constants.h"

namespace zelor::bench::soak {
namespace {

// The data port's routes that answer a GET with what they hold, and POSTs
// that are safe to repeat at any time in the soak: calculations, reloads of
// the settings files as they are, reads, the debugger's no-ops. A POST that
// moves, stops, switches modes, starts or changes what the soak checks is
// not among them (the script start has a phase of its own).
const std::vector<std::string>& getRoutes() {
  // GETs fall on odd turns, and httpLoop indexes this list with turn / 2: turns 1, 3 and 5 give
  // indices 0, 1 and 2, so the routes come up one after another and wrap around.
  static const std::vector<std::string> routes = {"/connection/state",
                                                  "/debugger/getSuspend",
                                                  "/debugger/globalVar",
                                                  "/debugger/state",
                                                  "/debugger/stepIn",
                                                  "/interface/go",
                                                  "/interface/auxGo",
                                                  "/interface/moveJ",
                                                  "/interface/ethernet",
                                                  "/interface/setAP",
                                                  "/panel/emergencyStop",
                                                  "/properties/axis",
                                                  "/properties/businessType",
                                                  "/properties/controllerType",
                                                  "/protocol/exchange",
                                                  "/settings/autoIdentify",
                                                  "/settings/autoIdentifyResult",
                                                  "/settings/driver",
                                                  "/settings/function/loadParams",
                                                  "/settings/function/safeSignal",
                                                  "/settings/function/scriptParams",
                                                  "/settings/playback/auxJoint",
                                                  "/settings/teach/auxJoint",
                                                  "/settings/simulatedAxis",
                                                  "/settings/version",
                                                  "/settings/workTimeRec",
                                                  "/process/auxJoint/switch",
                                                  "/process/auxJoint/structure",
                                                  "/process/vision/params"};
  return routes;
}

// A route and the fixed JSON body sent with it, unchanged on every turn.
struct Post {
  const char* route;
  const char* body;
};

// Indexed with turn / 2 on even turns: with no ledger, turn 2 takes index 1 and turn 4 takes index
// 2.
const std::vector<Post>& postRoutes() {
  static const std::vector<Post> routes = {
      {"/interface/ForwardCal", "{\"joint\": [10, -80, -40, 5], \"user\": 0, \"tool\": 0}"},
      {"/interface/InverseCal", "{\"coordinate\": [300, 50, -40, 10], \"user\": 0, \"tool\": 0}"},
      {"/settings/function/postureCalc", "{\"mode\": 2, \"user\": 0, \"tool\": 0, \"rawData\": [10, -80, -40, 5]}"},
      {"/settings/function/loadParams", "{}"},
      {"/settings/function/fanCtrl", "{}"},
      {"/settings/function/collisionDect", "{}"},
      {"/settings/coordinate", "{}"},
      {"/settings/workTimeRec", "{}"},
      {"/interface/getDIMode", "{\"index\": 1}"},
      {"/interface/readCurrentEncoder", "{\"conveyor_index\": 0}"},
      {"/interface/readSensorEncoder", "{\"conveyor_index\": 0}"},
      {"/debugger/setb", "{}"},
      {"/debugger/delb", "{}"},
      {"/debugger/delallb", "{}"},
      {"/debugger/stepOver", "{}"},
      {"/interface/updateFile", "{}"}};
  return routes;
}

}  // namespace

// The readers are created before any thread starts, because roughLoop pauses readers_ elements and
// must not meet a vector that is still growing.
Background::Background(bool rough, const std::vector<Listener>& ports, SettingsLedger* ledger)
    : rough_(rough), ports_(ports), ledger_(ledger) {
  // Readers are pushed port by port, so index i belongs to port 30004 + i / kFeedbackClients, and
  // i % kFeedbackClients == 0 marks each port's first reader.
  for (int port : {30004, 30005, 30006}) {
    for (int i = 0; i < kFeedbackClients; ++i) {
      readers_.push_back(std::make_unique<FeedbackClient>(port, port == 30006 ? 1252 : 1440));
      std::this_thread::sleep_for(20ms);
    }
  }
  threads_.emplace_back([this] { httpLoop(); });
  threads_.emplace_back([this] { modbusLoop(); });
  threads_.emplace_back([this] { statusLoop(); });
  // Without rough, no reader is ever paused, and the garbage and drops are not sent.
  if (rough_) threads_.emplace_back([this] { roughLoop(); });
}

// Setting stop_ first makes every loop leave at its next check. pause wakes within 10 ms, but a
// join can still wait out an exchange already in flight, which may take up to 2 s.
Background::~Background() {
  stop_ = true;
  // Every thread must be joined here, because destroying a joinable std::thread ends the program.
  for (std::thread& t : threads_) t.join();
  // The readers are released only after the joins, since roughLoop holds pointers to them until it
  // returns.
  readers_.clear();
}

// In rough mode the first reader of each port is skipped: it was paused, so its stream is cut on
// purpose. Without rough, all readers are summed.
std::uint64_t Background::framingErrors() const {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    if (i % kFeedbackClients != 0 || !rough_) n += readers_[i]->framingErrors();
  }
  return n;
}

int Background::stalledDropped() const {
  int n = 0;
  // Only each port's first reader is looked at; with three ports the result ranges from 0 to 3.
  for (std::size_t i = 0; i < readers_.size(); i += kFeedbackClients) n += readers_[i]->dropped() ? 1 : 0;
  return n;
}

// Sleeps in 10 ms steps so that stop_ ends the wait early; the end can overshoot by up to one
// step.
void Background::pause(std::chrono::milliseconds d) {
  const auto end = Clock::now() + d;
  while (!stop_ && Clock::now() < end) std::this_thread::sleep_for(10ms);
}

// GETs of every GET route in turn, with the safe POSTs between them; in
// calm phases also a settings write every few turns.
void Background::httpLoop() {
  // Starts at 0 and is raised before use, so the first turn is 1 and takes the GET branch.
  std::size_t turn = 0;
  while (!stop_) {
    ++turn;
    std::string reply;
    // When there is a ledger, every fourth turn belongs to it, and the ledger receives 1, 2, 3 and
    // so on. If next has nothing to write, the turn sends nothing but still counts in http and
    // still pauses.
    if (ledger_ != nullptr && turn % 4 == 0) {
      std::string route, body;
      long mark = 0;
      std::size_t which = 0;
      if (ledger_->next(turn / 4, route, body, mark, which)) {
        ++traffic_.settingsWrites;
        reply = exchangeOnce(12345, httpRequest("POST", route, body), 2000ms);
        if (answered200(reply)) {
          ++traffic_.settingsAcknowledged;
          // A write is acknowledged only on a 200, and the mark and index the ledger handed out
          // are passed back.
          ledger_->acknowledged(which, mark);
        }
      }
    } else if (turn % 2 == 0) {
      const Post& post = postRoutes()[(turn / 2) % postRoutes().size()];
      ++traffic_.posts;
      reply = exchangeOnce(12345, httpRequest("POST", post.route, post.body), 2000ms);
      if (answered200(reply)) ++traffic_.posts200;
    } else {
      ++traffic_.gets;
      reply = exchangeOnce(12345, httpRequest("GET", getRoutes()[(turn / 2) % getRoutes().size()], ""), 2000ms);
      if (answered200(reply)) ++traffic_.gets200;
    }
    ++traffic_.http;
    // Any reply that opens with an HTTP/1.x status line counts as answered, whatever its code.
    if (reply.rfind("HTTP/1.", 0) == 0) ++traffic_.httpAnswered;
    // With 100 ms between turns, the loop makes roughly ten requests a second, less the exchange
    // time.
    pause(100ms);
  }
}

// One Modbus TCP request (unit 1) and its reply's PDU; empty when none
// came in time.
std::vector<std::uint8_t> Background::modbusCall(int fd, std::uint16_t tid, const std::vector<std::uint8_t>& pdu) {
  // The MBAP header holds the transaction id big-endian, protocol 0, a length of the PDU plus the
  // unit byte, and unit 1. A 5-byte read PDU gives length 6 and a 12-byte ADU.
  std::vector<std::uint8_t> adu = {static_cast<std::uint8_t>(tid >> 8),
                                   static_cast<std::uint8_t>(tid),
                                   0,
                                   0,
                                   static_cast<std::uint8_t>((pdu.size() + 1) >> 8),
                                   static_cast<std::uint8_t>(pdu.size() + 1),
                                   1};
  adu.insert(adu.end(), pdu.begin(), pdu.end());
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. A short send returns
  // empty, which modbusLoop treats as a reason to reconnect.
  if (::send(fd, adu.data(), adu.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(adu.size())) return {};
  std::vector<std::uint8_t> got;
  const auto end = Clock::now() + 1000ms;
  while (Clock::now() < end) {
    // The frame is complete at 6 header bytes plus the length field. A read of 10 registers
    // answers with length 23 (unit, function, byte count, 20 data bytes), so 29 bytes in all.
    if (got.size() >= 6 && got.size() >= 6u + ((got[4] << 8) | got[5])) break;
    pollfd p{fd, POLLIN, 0};
    // The 100 ms poll lets the 1000 ms deadline be checked between waits.
    if (poll(&p, 1, 100) != 1) continue;
    std::uint8_t buf[300];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    got.insert(got.end(), buf, buf + n);
  }
  // Fewer than 8 bytes, or a transaction id other than the request's, returns empty. Otherwise the
  // PDU is returned, starting at the function code after the 7-byte header.
  if (got.size() < 8 || got[0] != adu[0] || got[1] != adu[1]) return {};
  return std::vector<std::uint8_t>(got.begin() + 7, got.end());
}

// Reads of the holding and input registers; writes of single and multiple
// coils and registers to the scratch cells, each read back.
void Background::modbusLoop() {
  // Transaction ids wrap naturally at 65535 because the type is 16-bit.
  std::uint16_t tid = 0;
  unsigned value = 1;
  // written and writtenAt carry step 2's write into step 3's read-back, and block carries step 5's
  // values into step 6.
  unsigned written = 0, writtenAt = kModbusScratch, block = 0;
  while (!stop_) {
    const int fd = connectLoopback(502, 1000);
    if (fd < 0) {
      pause(500ms);
      continue;
    }
    // Each connection runs three rounds of the eight steps, then it is closed and reopened.
    for (int i = 0; i < 24 && !stop_; ++i) {
      const int step = i % 8;
      ++value;
      // value rises every step, so reg cycles over 40 scratch cells: a value of 42 gives
      // kModbusScratch + 2.
      const unsigned reg = kModbusScratch + (value % 40);
      std::vector<std::uint8_t> pdu;
      std::vector<std::uint8_t> expected;  // the reply that must come back
      bool write = true;
      switch (step) {
        case 0:  // read 10 holding registers from 0
        case 1:  // read 10 input registers from 0
          // These replies are checked only by function code, at the end of the loop body.
          pdu = {static_cast<std::uint8_t>(step == 0 ? 3 : 4), 0, 0, 0, 10};
          write = false;
          break;
        case 2:  // write one register, echoed
          pdu = {6, hi(reg), lo(reg), hi(value), lo(value)};
          expected = pdu;
          written = value;
          writtenAt = reg;
          break;
        case 3:  // read it back
          pdu = {3, hi(writtenAt), lo(writtenAt), 0, 1};
          // A one-register read answers with the function code, byte count 2 and the value, high
          // byte first.
          expected = {3, 2, hi(written), lo(written)};
          write = false;
          break;
        case 4:  // write one coil (on for odd values)
          // In Modbus, a coil is switched on with 0xFF00 and off with 0x0000.
          pdu = {5, hi(reg), lo(reg), static_cast<std::uint8_t>(value % 2 ? 0xFF : 0), 0};
          expected = pdu;
          break;
        case 5: {  // write 8 registers
          // Function 16, starting at scratch + 50, with 8 registers and 16 data bytes holding the
          // values block through block + 7.
          pdu = {16, hi(kModbusScratch + 50), lo(kModbusScratch + 50), 0, 8, 16};
          block = value;
          for (unsigned k = 0; k < 8; ++k) {
            pdu.push_back(hi(block + k));
            pdu.push_back(lo(block + k));
          }
          expected = {16, hi(kModbusScratch + 50), lo(kModbusScratch + 50), 0, 8};
          break;
        }
        case 6: {  // read them back
          pdu = {3, hi(kModbusScratch + 50), lo(kModbusScratch + 50), 0, 8};
          expected = {3, 16};
          for (unsigned k = 0; k < 8; ++k) {
            expected.push_back(hi(block + k));
            expected.push_back(lo(block + k));
          }
          write = false;
          break;
        }
        default: {  // write 16 coils, then read them back
          // b comes from value * 7, so the two coil bytes normally differ and a swapped read-back
          // shows.
          const std::uint8_t a = lo(value), b = lo(value * 7);
          pdu = {15, hi(kModbusScratch + 100), lo(kModbusScratch + 100), 0, 16, 2, a, b};
          expected = {15, hi(kModbusScratch + 100), lo(kModbusScratch + 100), 0, 16};
          // This step sends the write itself with its own transaction id and counters; the read of
          // the same 16 coils then goes out through the shared path below with the next id.
          ++tid;
          ++traffic_.modbus;
          ++traffic_.modbusWrites;
          const std::vector<std::uint8_t> reply = modbusCall(fd, tid, pdu);
          if (reply.empty()) break;
          ++traffic_.modbusAnswered;
          ++traffic_.modbusWritesAnswered;
          if (reply != expected) ++traffic_.modbusReadBackMismatch;
          pdu = {1, hi(kModbusScratch + 100), lo(kModbusScratch + 100), 0, 16};
          expected = {1, 2, a, b};
          write = false;
          break;
        }
      }
      ++tid;
      ++traffic_.modbus;
      if (write) ++traffic_.modbusWrites;
      // This is the single shared send for every step; in the default step it carries the coil
      // read-back.
      const std::vector<std::uint8_t> reply = modbusCall(fd, tid, pdu);
      // Leaves the for loop, so the socket is closed and a reconnect is counted.
      if (reply.empty()) break;  // a new connection
      ++traffic_.modbusAnswered;
      if (write) ++traffic_.modbusWritesAnswered;
      if (!expected.empty() && reply != expected) ++traffic_.modbusReadBackMismatch;
      // A Modbus exception reply sets the high bit of the function code, so a rejected read
      // differs from pdu[0].
      if (!write && expected.empty() && reply[0] != pdu[0]) ++traffic_.modbusReadBackMismatch;
      pause(50ms);
    }
    close(fd);
    // Every connection counts here, including one that ended normally after 24 requests.
    ++traffic_.reconnects;
  }
}

void Background::statusLoop() {
  while (!stop_) {
    const int fd = connectLocal(kStatusSocket);
    if (fd < 0) {
      pause(500ms);
      continue;
    }
    // Twenty requests per connection, alternating ReadRegisters on even i and ReadCoils on odd i.
    for (int i = 0; i < 20 && !stop_; ++i) {
      const std::string name = (i % 2) ? "ReadCoils" : "ReadRegisters";
      std::string frame;
      frame.push_back(0);
      frame.push_back(static_cast<char>(name.size()));
      frame += name;
      // The frame is a 0 byte, the name's length, the name and these four bytes, all behind a
      // 2-byte big-endian length. For "ReadCoils" the frame is 15 bytes and the packet 17.
      const char tail[] = {0, 0, 0, 8};
      frame.append(tail, sizeof tail);
      std::string packet;
      packet.push_back(static_cast<char>(frame.size() >> 8));
      packet.push_back(static_cast<char>(frame.size() & 0xFF));
      packet += frame;
      ++traffic_.status;
      if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) break;
      pollfd p{fd, POLLIN, 0};
      char reply[1100];
      // Any non-empty reply within 1 s counts as answered; its content is not checked.
      if (poll(&p, 1, 1000) == 1 && recv(fd, reply, sizeof reply, 0) > 0) ++traffic_.statusAnswered;
      pause(50ms);
    }
    close(fd);
  }
}

// Garbage, drops and stalls on every port of the table.
void Background::roughLoop() {
  // The fixed seed makes the garbage the same on every run.
  std::mt19937 random(7);
  // The first reader of each feedback port stops reading: once its buffers
  // are full, its port's send time-out drops it and frees its slot.
  for (std::size_t i = 0; i < readers_.size(); i += kFeedbackClients) readers_[i]->pause(true);
  int round = 0;
  while (!stop_) {
    ++round;
    for (const Listener& l : ports_) {
      if (stop_) break;
      if (l.kind == "unix") {
        // For unix listeners, the path is where without its first character.
        const int fd = connectLocal(l.where.substr(1));
        if (fd >= 0) {
          const std::string junk = garbage(random, 64);
          ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
          // A frame that says 300 bytes and brings 3, then the close.
          const char cut[] = {1, 44, 'R', 'e', 'a'};
          ::send(fd, cut, sizeof cut, MSG_NOSIGNAL);
          close(fd);
        }
        continue;
      }
      if (l.kind != "tcp") continue;
      const int port = std::atoi(l.where.c_str());
      if (port == 29999 || port == 30003) continue;  // the command clients' own
      if (port == 12345) {
        roughHttp(random, round);
      } else if (port == 502) {
        // Garbage of 1 to 300 random bytes.
        exchangeOnce(502, garbage(random, 1 + random() % 300), 100ms);
        const std::uint8_t half[] = {0, 1, 0, 0, 0, 6, 1, 3};  // cut in the middle
        exchangeOnce(502, std::string(reinterpret_cast<const char*>(half), sizeof half), 10ms);
      } else if (port >= 30004 && port <= 30006) {
        roughFeedback(port);
      } else {
        // Other TCP ports get 1 to 2000 random bytes, a bare HTTP request and a cut-off JSON
        // object.
        exchangeOnce(port, garbage(random, 1 + random() % 2000), 100ms);
        exchangeOnce(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200ms);
        exchangeOnce(port, "{\"a\":", 10ms);
      }
      // Counted for each TCP port visited; unix listeners and the skipped ports do not count.
      ++traffic_.reconnects;
    }
    pause(300ms);
  }
}

void Background::roughHttp(std::mt19937& random, int round) {
  // Malformed JSON, a 200000-byte body, garbage followed by a blank line, and a 9000-character
  // path.
  exchangeOnce(12345, httpRequest("POST", "/settings/common", "{\"bad json"), 500ms);
  exchangeOnce(12345, httpRequest("POST", "/settings/function", std::string(200000, 'x')), 500ms);
  exchangeOnce(12345, garbage(random, 200) + "\r\n\r\n", 300ms);
  exchangeOnce(12345, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 300ms);
  // Runs on rounds 1, 6, 11 and so on, because it holds this thread for several seconds.
  if (round % 5 == 1) {
    // Headers one byte a second until the client gives up (5 s).
    const int fd = connectLoopback(12345, 1000);
    if (fd >= 0) {
      const std::string slow = "GET /settings/version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      // At most five bytes, one a second, so the connection stays open about 5 s unless stop_ cuts
      // it short.
      for (std::size_t i = 0; i < slow.size() && i < 5 && !stop_; ++i) {
        ::send(fd, &slow[i], 1, MSG_NOSIGNAL);
        pause(1000ms);
      }
      close(fd);
    }
  }
}

// A close in the middle of a packet, an eleventh client, a reader that
// stops until the port drops it.
void Background::roughFeedback(int port) {
  // A single recv of up to 100 bytes, then the close, most likely in the middle of a packet.
  const int mid = connectLoopback(port, 1000);
  if (mid >= 0) {
    char buf[100];
    recv(mid, buf, sizeof buf, 0);
    close(mid);
  }
  exchangeOnce(port, "", 50ms);
  // The 300 ms is connectLoopback's second argument, a value shorter than the 1000 the other calls
  // pass.
  const int stalled = connectLoopback(port, 300);
  if (stalled >= 0) {
    // Never read; the 500 ms send time-out drops it once its buffers fill.
    pause(1500ms);
    close(stalled);
  }
}

}  // namespace zelor::bench::soak
