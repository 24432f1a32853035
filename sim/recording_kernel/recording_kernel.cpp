// The recording kernel's exports; its files and control settings are
// described in recording_kernel.h.
#include "sim/recording_kernel/recording_kernel.h"
#include "sim/recording_kernel/excit_pattern.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "algs/src/common/kernel/collision_detection.h"
#include "algs/src/common/kernel/run_data.h"
#include "algs/src/control/cycle/vantrel_cycle.h"
#include "algs/src/control/interface/io_image_copy.h"
#include "algs/src/control/interface/vantrel_interface.h"
#include "lib/common/protocol/excit_record.h"
#include "lib/common/protocol/packet.h"
#include "lib/common/protocol/robot_param_block.h"

// The kernel's data symbols: the collision switch and the digital images.
extern "C" {
// Starts at 0 and nothing in this file writes it.
std::uint8_t gIsCollisionDect = 0;
// Both images are 1000 bytes; the "inputs" and "outputs" control lines write at offsets into them,
// bounded by this size.
ZELOR_EXPORT std::uint8_t gPhyDIs[1000] = {};
ZELOR_EXPORT std::uint8_t gPhyDOs[1000] = {};
}

namespace {

namespace rec = zelor::sim::recording;

// 32 bytes hold 256 alarm bits, cleared one by one in vantrel_clear_alarm_by_index.
constexpr int kAlarmBytes = 32;

using io_image::copyIn;
using io_image::copyOut;

// A canned answer for one id and direction: either hold the request back or reply with these
// parameter bytes, where an empty vector gives a reply without parameters.
struct Reply {
  bool withhold = false;
  std::vector<std::uint8_t> params;
};

// (id, write) → how the kernel answers.
using ReplyKey = std::pair<int, bool>;

// All the kernel's state, behind one mutex that each export touching it takes. The fields taken
// from the control file are reset and refilled whenever that file changes.
struct State {
  std::mutex mutex;
  core_interface* table = nullptr;
  bool loggedInit = false;
  bool loggedParams = false;
  bool loggedRun = false;

  // The control file as last read.
  bool haveControl = false;
  struct stat control {};
  std::map<ReplyKey, Reply> replies;
  // Ids whose written parameters become the canned answer to the next read of the same id;
  // duplicates do no harm.
  std::vector<int> latched;
  std::array<std::uint8_t, kAlarmBytes> alarms{};
  std::uint8_t stopStatus = 0;
  std::array<float, 8> pose{};
  int armOrientation = 0;
  std::uint8_t stepIn = 0;
  // Identification records still to write (count -1: none), and the size
  // to leave behind (-1: the count's).
  long excitCount = -1;
  long excitSize = -1;

  // The withheld request still in the core's mailbox.
  bool withholding = false;
  // Compared with each request taken, so the same pending request is neither logged nor answered
  // again.
  Packet withheld{};
};

// A function-local static: built on first use and shared by every export in the process.
State& state() {
  static State s;
  return s;
}

// The result is ignored: an existing directory is fine, and any other failure shows up later as a
// failed open.
void ensureDirectory() { mkdir(rec::directory().c_str(), 0777); }

void appendLine(const std::string& line) {
  ensureDirectory();
  // O_APPEND with a single write keeps lines from several writers whole at the file's end.
  const int fd = open(rec::logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string whole = line + "\n";
  // One write per line: a reader never sees half of one.
  if (write(fd, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) {
    std::fprintf(stderr, "recording kernel: short write to %s\n", rec::logPath().c_str());
  }
  close(fd);
}

// Writes the file whole: a reader sees the old one or the new one.
void writeWhole(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  ensureDirectory();
  // The temporary sits beside the target, so the rename stays within one file system.
  const std::string temporary = path + ".new";
  if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
    const bool whole = std::fwrite(bytes, size, 1, f) == 1;
    // Renamed only when the write and the close both succeeded; otherwise the old file stays and
    // the temporary is left behind.
    if (std::fclose(f) == 0 && whole) std::rename(temporary.c_str(), path.c_str());
  }
}

bool parseHex(const std::string& text, std::vector<std::uint8_t>& out) {
  out.clear();
  // A lone dash stands for no bytes at all.
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
    // strtoul must consume both digits of the pair; "0g" stops after one and fails.
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  // Too many bytes fails only after parsing, leaving out filled.
  return out.size() <= kKernelParamBytes;
}

bool parseDirection(const std::string& text, bool& write) {
  if (text != "r" && text != "w") return false;
  write = text == "w";
  return true;
}

// Fills the data server's identification buffer as the kernel's recording
// does: the records, then the size after each. The symbols belong to
// libquillon, loaded after this library, so they are looked up now.
bool writeExcitRecords(long count, long size) {
  // Looked up in the global scope at each call; a missing symbol makes the call fail, and the
  // caller reports the line.
  auto** pointer = static_cast<tagExcit6Pos**>(dlsym(RTLD_DEFAULT, "g_tagExcit_6Pos"));
  auto* stored = static_cast<std::uint32_t*>(dlsym(RTLD_DEFAULT, "g_tagExcit_6Pos_size"));
  if (pointer == nullptr || stored == nullptr) return false;
  // A null buffer pointer means nothing has been published yet, and nothing is written.
  tagExcit6Pos* buffer = std::atomic_ref<tagExcit6Pos*>(*pointer).load(std::memory_order_acquire);
  if (buffer == nullptr) return false;
  // Counts above kExcitRecordCapacity write only that many records.
  const auto records = static_cast<std::uint32_t>(std::min<long>(count, kExcitRecordCapacity));
  for (std::uint32_t i = 0; i < records; ++i) {
    tagExcit6Pos record{};
    for (int k = 0; k < 4; ++k) {
      record.q[k] = rec::excitValue(i, k);
      record.torque[k] = rec::excitValue(i, k + 4);
    }
    buffer[i] = record;
    // A release store after each record: a reader that acquires a size of n sees records 0 to n-1
    // complete.
    std::atomic_ref<std::uint32_t>(*stored).store(i + 1, std::memory_order_release);
  }
  // An explicit size overwrites the count last; e.g. "excit 3 0" writes three records, then leaves
  // 0.
  if (size >= 0) std::atomic_ref<std::uint32_t>(*stored).store(static_cast<std::uint32_t>(size), std::memory_order_release);
  return true;
}

// Applies one control line to the state. Blank lines and lines starting with '#' give true. An
// unknown word or a bad argument gives false, and the caller reports the line and goes on. A later
// line overrides an earlier one with the same key.
bool applyLine(State& s, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word[0] == '#') return true;
  int id = 0;
  std::string direction;
  std::string text;
  bool write = false;
  if (word == "reply") {
    Reply reply;
    if (!(in >> id >> direction >> text) || !parseDirection(direction, write) || !parseHex(text, reply.params)) {
      return false;
    }
    // Replaces any earlier entry for this id and direction, a withhold included.
    s.replies[{id, write}] = reply;
  } else if (word == "withhold") {
    if (!(in >> id >> direction) || !parseDirection(direction, write)) return false;
    s.replies[{id, write}] = Reply{true, {}};
  } else if (word == "latch") {
    if (!(in >> id)) return false;
    s.latched.push_back(id);
  } else if (word == "alarms") {
    std::vector<std::uint8_t> bytes;
    if (!(in >> text) || !parseHex(text, bytes) || bytes.size() > kAlarmBytes) return false;
    // Alarms shorter than 32 bytes leave the remaining bytes zero.
    s.alarms.fill(0);
    std::copy(bytes.begin(), bytes.end(), s.alarms.begin());
  } else if (word == "stop") {
    int value = 0;
    if (!(in >> value) || value < 0 || value > 255) return false;
    s.stopStatus = static_cast<std::uint8_t>(value);
  } else if (word == "pose") {
    std::array<float, 8> pose{};
    for (float& v : pose) {
      if (!(in >> v)) return false;
    }
    s.pose = pose;
  } else if (word == "arm") {
    if (!(in >> s.armOrientation)) return false;
  } else if (word == "stepin") {
    int value = 0;
    if (!(in >> value) || value < 0 || value > 255) return false;
    s.stepIn = static_cast<std::uint8_t>(value);
  } else if (word == "inputs" || word == "outputs") {
    // Both images have the same size, so the bound taken from gPhyDIs holds for gPhyDOs too.
    std::uint8_t* image = word == "inputs" ? gPhyDIs : gPhyDOs;
    int offset = -1;
    std::vector<std::uint8_t> bytes;
    if (!(in >> offset >> text) || !parseHex(text, bytes) || offset < 0 ||
        static_cast<std::size_t>(offset) + bytes.size() > sizeof gPhyDIs) {
      return false;
    }
    copyIn(image + offset, bytes.data(), bytes.size());
  } else if (word == "images") {
    // Written each time the control file is read again, not every cycle.
    std::uint8_t image[sizeof gPhyDIs];
    copyOut(image, gPhyDIs, sizeof image);
    writeWhole(rec::inputImagePath(), image, sizeof image);
    copyOut(image, gPhyDOs, sizeof image);
    writeWhole(rec::outputImagePath(), image, sizeof image);
  } else if (word == "excit") {
    long count = -1;
    long size = -1;
    if (!(in >> count) || count < 0) return false;
    // A failed extraction sets size to 0, so it is put back to -1 to mean the count's.
    if (!(in >> size)) {
      size = -1;
    } else if (size < 0 || size > 0xFFFFFFFFL) {
      return false;
    }
    // Written in the next cycle, as the kernel writes its records.
    s.excitCount = count;
    s.excitSize = size;
  } else {
    return false;
  }
  return true;
}

// Reads the control file again when it changed (or vanished). Called with
// the state's mutex held.
void refreshControl(State& s) {
  // The control file counts as changed when it appears or vanishes, or when its inode, size or
  // modification time differ; a replacement by rename changes the inode, an edit in place the size
  // or time.
  struct stat now {};
  const bool have = stat(rec::controlPath().c_str(), &now) == 0;
  if (have == s.haveControl &&
      (!have || (now.st_ino == s.control.st_ino && now.st_size == s.control.st_size &&
                 now.st_mtim.tv_sec == s.control.st_mtim.tv_sec && now.st_mtim.tv_nsec == s.control.st_mtim.tv_nsec))) {
    return;
  }
  s.haveControl = have;
  s.control = now;
  // The fields are reset before reading, so a line removed from the file stops having effect; the
  // withholding and excit fields are not reset here.
  s.replies.clear();
  s.latched.clear();
  s.alarms.fill(0);
  s.stopStatus = 0;
  s.pose.fill(0.0f);
  s.armOrientation = 0;
  s.stepIn = 0;
  // A vanished file leaves every field at its zero default.
  if (!have) return;
  std::istringstream lines(rec::readText(rec::controlPath()));
  std::string line;
  while (std::getline(lines, line)) {
    if (!applyLine(s, line)) std::fprintf(stderr, "recording kernel: control line ignored: %s\n", line.c_str());
  }
}

std::string describe(const Packet& p, int params, bool withheld) {
  // Only the clamped parameter count is shown.
  std::vector<std::uint8_t> bytes(p.params, p.params + params);
  return std::to_string(p.cmdId) + " " + std::to_string(p.ctrl) + " " + std::to_string(params) + " " +
         rec::hex(bytes) + (withheld ? " withheld" : "");
}

// Only the first params bytes of the parameters are compared.
bool samePacket(const Packet& a, const Packet& b, int params) {
  return a.cmdId == b.cmdId && a.ctrl == b.ctrl && a.length == b.length &&
         std::memcmp(a.params, b.params, static_cast<std::size_t>(params)) == 0;
}

// Takes and answers the pending packets. Called with the state's mutex held.
void serveCore(State& s) {
  // Before init, or when either callback is missing, nothing is served.
  if (s.table == nullptr || s.table->getPackage == nullptr || s.table->sendPackage == nullptr) return;
  // The core hands over one request at a time; the bound only guards
  // against a core that keeps offering.
  for (int taken = 0; taken < 64; ++taken) {
    Packet request{};
    // An empty mailbox ends withholding, so a later identical request is treated as new.
    if (s.table->getPackage(&request) == 0) {
      s.withholding = false;
      return;
    }
    // Clamped to 0..kKernelParamBytes, so a bad length cannot read past the parameter field.
    const int params = std::clamp(request.paramBytes(), 0, static_cast<int>(kKernelParamBytes));
    // The request withheld before is still pending: leave it.
    if (s.withholding && samePacket(request, s.withheld, params)) return;
    s.withholding = false;

    const bool isWrite = (request.ctrl & kCtrlWrite) != 0;
    const auto found = s.replies.find({request.cmdId, isWrite});
    const bool withhold = found != s.replies.end() && found->second.withhold;
    // Every request taken is logged, a withheld one marked so, before any reply.
    appendLine(describe(request, params, withhold));
    if (withhold) {
      s.withholding = true;
      s.withheld = request;
      return;
    }
    // A latched write becomes the read answer for its id; e.g. after "latch 5", a write to 5
    // carrying AB makes the next read of 5 answer AB. The write's own reply still uses the entry
    // found before.
    if (isWrite && std::find(s.latched.begin(), s.latched.end(), request.cmdId) != s.latched.end()) {
      s.replies[{request.cmdId, false}] =
          Reply{false, std::vector<std::uint8_t>(request.params, request.params + params)};
    }

    Packet reply{};
    reply.cmdId = request.cmdId;
    reply.ctrl = request.ctrl;
    // A canned entry's bytes are sent; without one, the request's parameters are echoed.
    if (found != s.replies.end()) {
      const std::vector<std::uint8_t>& canned = found->second.params;
      std::copy(canned.begin(), canned.end(), reply.params);
      reply.setFramedParamBytes(canned.size());
    } else {
      std::memcpy(reply.params, request.params, static_cast<std::size_t>(params));
      reply.setFramedParamBytes(static_cast<std::size_t>(params));
    }
    s.table->sendPackage(&reply);
  }
}

}  // namespace

extern "C" {

// Keeps the callback table for serveCore; the log line is written at the first init only.
void vantrel_init(AxesGroupRef*, core_interface* itf) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.table = itf;
  if (!s.loggedInit) appendLine("init");
  s.loggedInit = true;
}

void vantrel_init_params(const void* block) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A null block skips the file but is still logged; otherwise sizeof(RobotParamBlock) bytes are
  // taken from it.
  if (block != nullptr) {
    ensureDirectory();
    const std::string temporary = rec::blockPath() + ".new";
    if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
      const bool whole = std::fwrite(block, sizeof(RobotParamBlock), 1, f) == 1;
      if (std::fclose(f) == 0 && whole) std::rename(temporary.c_str(), rec::blockPath().c_str());
    }
  }
  if (!s.loggedParams) appendLine("init_params");
  s.loggedParams = true;
}

// Each cycle: reread the control file if it changed, write any pending identification records
// once, then serve the mailbox, all under the mutex.
void vantrel_run(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.loggedRun) appendLine("run");
  s.loggedRun = true;
  refreshControl(s);
  if (s.excitCount >= 0) {
    if (!writeExcitRecords(s.excitCount, s.excitSize)) {
      std::fprintf(stderr, "recording kernel: control line ignored: excit %ld without a buffer\n", s.excitCount);
    }
    // Cleared whether or not the write succeeded, so an excit line acts once.
    s.excitCount = -1;
  }
  serveCore(s);
}

// The time is taken before the mutex, so it does not include the wait for it; a null text is
// logged as empty.
void vantrel_recv_visiondata(const char* text) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  const std::string bytes = text != nullptr ? text : "";
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  appendLine(std::string(rec::kVisionMark) + " " + std::to_string(ms) + " " +
             rec::hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

// Only the first 64 bytes of each image cross these calls.
void vantrel_update_di(const std::uint32_t in[16]) { copyIn(gPhyDIs, in, 16 * sizeof(std::uint32_t)); }
void vantrel_get_di(std::uint32_t out[16]) { copyOut(out, gPhyDIs, 16 * sizeof(std::uint32_t)); }
void vantrel_update_do(std::uint32_t out[16]) { copyOut(out, gPhyDOs, 16 * sizeof(std::uint32_t)); }
void vantrel_update_modbusdi(const std::uint8_t in[900]) { copyIn(gPhyDIs + kModbusFirstByte, in, kModbusPoints); }
void vantrel_update_modbusdo(std::uint8_t out[900]) { copyOut(out, gPhyDOs + kModbusFirstByte, kModbusPoints); }
// Hands out the images' addresses; writes through them bypass copyIn.
void vantrel_get_di_ptr(void** out) { *out = gPhyDIs; }
void vantrel_get_do_ptr(void** out) { *out = gPhyDOs; }

void vantrel_get_pose(float out[8]) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  refreshControl(s);
  std::memcpy(out, s.pose.data(), 8 * sizeof(float));
}

void vantrel_get_armOrientation(int* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  refreshControl(s);
  *out = s.armOrientation;
}
void vantrel_get_version(int* major, int* minor, int* patch) {
  *major = 0;
  *minor = 0;
  *patch = 0;
}

void vantrel_get_alarms(std::uint8_t out[32]) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  refreshControl(s);
  std::memcpy(out, s.alarms.data(), kAlarmBytes);
}

void vantrel_clear_alarm_by_index(unsigned index) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An index outside 0..255 is ignored; e.g. index 10 clears bit 2 of byte 1. The control file is
  // not read here, so a later change to it puts the file's alarms back.
  if (index < 8 * kAlarmBytes) s.alarms[index / 8] &= static_cast<std::uint8_t>(~(1u << (index % 8)));
}

void vantrel_get_AlgsTime(int* maxUs, float* averageUs) {
  *maxUs = 0;
  *averageUs = 0.0f;
}
void vantrel_get_stepin_enable(std::uint8_t* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  refreshControl(s);
  *out = s.stepIn;
}
// Always reports ready.
void vantrel_get_ready_status(std::uint8_t* out) { *out = 1; }

void vantrel_get_stop_status(std::uint8_t* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  refreshControl(s);
  *out = s.stopStatus;
}

// The run data is always zero.
void vantrel_get_run_data(void* out) { std::memset(out, 0, sizeof(tagAlgsRunData)); }

}  // extern "C"
