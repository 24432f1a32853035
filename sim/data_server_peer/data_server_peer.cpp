/*
 * Answers a robot controller's command requests from one System V message queue on another,
 * building the same reply packets as the real server: it echoes the sequence, id and control byte
 * and chooses parameters from configured replies, sequences, raw texts and built-in answers. Each
 * turn of the serving thread (or of a caller using serveTurn) reads the current Mode under the
 * mutex, takes at most one request, logs it and answers it. Delays and tick alignment happen
 * outside the lock. Replies for requests older than two seconds, and for ids set unanswered,
 * become failure echoes instead. With the instant arm on, idle turns also carry out enable
 * requests and clear payload requests in the status memory.
 */
#include "sim/data_server_peer/data_server_peer.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "lib/common/ipc/robot_map_layout.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/packet.h"
#include "lib/common/protocol/queue_message.h"

namespace zelor::sim {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIdlePoll = 100us;
constexpr auto kTick = 4ms;
constexpr auto kDataServerLimit = 2s;
constexpr auto kModeChangeLimit = 10s;
constexpr std::size_t kParamOffset = 7;
// Parameters start after the 7-byte header, so capping them at this size keeps any reply within
// one packet.
constexpr std::size_t kParamCapacity = sizeof(Packet) - kParamOffset;
constexpr std::size_t kRawTextMax = 2048;
// Reads the instant arm answers from its own state.
constexpr std::uint16_t kEnableStatusId = wireId(CommandId::HHTTrigOutputEnabled);
// Ids answered by the instant arm without any reply having been set.
constexpr std::uint16_t kAllDoneId = wireId(CommandId::GetAllcmdDone);
constexpr std::uint16_t kExterAxisId = wireId(CommandId::ExterAxisCmd);
constexpr std::uint16_t kCurrentIndexId = wireId(CommandId::QueuedCmdCurrentIndex);
constexpr std::uint16_t kLeftSpaceId = wireId(CommandId::QueuedCmdLeftSpace);
// The kernel's left space of an empty ring.
constexpr std::uint32_t kEmptyRingLeftSpace = 64;
// Slide-axis query codes of id 225: position, alarm, ready, finished index,
// all done.
constexpr std::uint32_t kAxisFirstQueryOp = 13;
constexpr std::uint32_t kAxisLastQueryOp = 17;
// All done is also the last query op, so it falls inside the query range but gets its own layout.
constexpr std::uint32_t kAxisAllDoneOp = 17;

int openQueue(unsigned projId) {
  // Both queues are keyed from the same path with different project ids and are created if absent.
  const int msq = msgget(ftok(zelor::paths::kLogKeyPath, static_cast<int>(projId)), IPC_CREAT | 0666);
  msqid_ds info{};
  // The byte limit is raised when the queue can be examined; a failed raise is ignored and the
  // queue is still used.
  if (msq != -1 && msgctl(msq, IPC_STAT, &info) == 0) {
    info.msg_qbytes = kCommandQueueBytes;
    msgctl(msq, IPC_SET, &info);
  }
  return msq;
}

std::uint16_t u16At(const std::uint8_t* at) {
  std::uint16_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void putU16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, sizeof v); }

}  // namespace

DataServerPeer::DataServerPeer() {
  // Attaches the status memory now, so setControlMode and the instant arm find it mapped.
  robotMap::instance();
  requestMsq_ = openQueue(kRequestQueueId);
  replyMsq_ = openQueue(kReplyQueueId);
}

DataServerPeer::~DataServerPeer() { stop(); }

void DataServerPeer::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread(&DataServerPeer::serve, this);
}

void DataServerPeer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void DataServerPeer::setControlMode(const std::string& mode) {
  char* text = robotMap::instance().entry() + robot_map::kControlMode;
  // One byte is always left for the terminator, and the memset clears any longer earlier text.
  const std::size_t n = std::min(mode.size(), robot_map::kControlModeSize - 1);
  std::memset(text, 0, robot_map::kControlModeSize);
  std::memcpy(text, mode.data(), n);
}

void DataServerPeer::setMode(Mode mode) {
  {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  // A turn begun after this one has read the new mode, and the turn under
  // way has ended (its read, its answer). Bounded: a turn may sleep for a
  // delayed answer, never 10 s.
  if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
  // The turn counted as seen may still run under the old mode; once two more have begun, that turn
  // and the next (which read the new mode) have both ended.
  const std::uint64_t seen = turns_.load();
  const Clock::time_point limit = Clock::now() + kModeChangeLimit;
  while (turns_.load() < seen + 2 && !stopping_ && Clock::now() < limit) std::this_thread::sleep_for(kIdlePoll);
}

void DataServerPeer::setDelays(std::deque<std::chrono::milliseconds> delays) {
  std::lock_guard lock(mutex_);
  delays_ = std::move(delays);
}

void DataServerPeer::setReadReply(std::uint16_t id, std::vector<std::uint8_t> params) {
  std::lock_guard lock(mutex_);
  // Longer replies are cut to the packet's parameter room here rather than at send time.
  params.resize(std::min(params.size(), kParamCapacity));
  readReplies_[id] = std::move(params);
}

void DataServerPeer::setReadSequence(std::uint16_t id, std::vector<std::vector<std::uint8_t>> replies) {
  std::lock_guard lock(mutex_);
  auto& queue = readSequences_[id];
  queue.clear();
  for (auto& reply : replies) {
    reply.resize(std::min(reply.size(), kParamCapacity));
    queue.push_back(std::move(reply));
  }
}

void DataServerPeer::setRawAnswers(std::deque<std::string> texts) {
  std::lock_guard lock(mutex_);
  rawAnswers_ = std::move(texts);
}

void DataServerPeer::setRawAnswer(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Text is capped at 2048 bytes before its terminator is added.
  rawAnswer_.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kRawTextMax)));
  rawAnswer_.push_back(0);
}

void DataServerPeer::setRawAnswerBytes(std::vector<std::uint8_t> params) {
  std::lock_guard lock(mutex_);
  params.resize(std::min(params.size(), kParamCapacity));
  rawAnswer_ = std::move(params);
}

void DataServerPeer::setInstantArm(bool on) { instantArm_ = on; }

std::int32_t DataServerPeer::followEnableRequests() {
  robotMap& map = robotMap::instance();
  // Requests are consumed by clearing them; when both are set in one call, disable wins because it
  // is handled last.
  if (map.loadWord(robot_map::kEnableRequest) != 0) {
    map.storeWord(robot_map::kIsDisabled, 0);
    map.storeWord(robot_map::kEnableRequest, 0);
  }
  if (map.loadWord(robot_map::kDisableRequest) != 0) {
    map.storeWord(robot_map::kIsDisabled, 1);
    map.storeWord(robot_map::kDisableRequest, 0);
  }
  return map.loadWord(robot_map::kIsDisabled);
}

void DataServerPeer::takePayloadRequest() {
  if (!payload_) payload_ = std::make_unique<zelor::common::ipc::PayloadMemoryHolder>();
  // Memory can be null when the attachment failed, and then nothing is cleared.
  if (payload_->memory() != nullptr && zelor::common::ipc::payloadRequestWaiting(payload_->memory())) {
    zelor::common::ipc::clearPayloadRequest(payload_->memory());
  }
}

// Called under mutex_.
std::optional<std::vector<std::uint8_t>> DataServerPeer::instantArmRead(const PeerRequest& request) {
  switch (request.id) {
    case kAllDoneId:
      return std::vector<std::uint8_t>{1};
    case kCurrentIndexId: {
      std::vector<std::uint8_t> index(sizeof queueIndex_);
      std::memcpy(index.data(), &queueIndex_, sizeof queueIndex_);
      return index;
    }
    case kExterAxisId: {
      // The kernel's replies for an arm without a slide rail: every axis
      // command and query fails (result -1); "all done" is one byte before
      // the result, the other queries a word.
      const std::int32_t failed = -1;
      std::uint32_t op = 0;
      // A request too short to hold an op leaves op 0, which a read then answers with no
      // parameters.
      if (request.params.size() >= sizeof op) std::memcpy(&op, request.params.data(), sizeof op);
      std::size_t resultAt = sizeof(std::uint32_t);
      // Worked layouts: a read of op 17 gives 1 zero byte then -1 (5 bytes), a read of op 14 gives
      // 4 zero bytes then -1 (8 bytes), and any write gives the same 8 bytes.
      if (!(request.ctrl & kCtrlWrite)) {
        if (op == kAxisAllDoneOp) {
          resultAt = 1;
        } else if (op < kAxisFirstQueryOp || op > kAxisLastQueryOp) {
          return std::vector<std::uint8_t>{};
        }
      }
      std::vector<std::uint8_t> axis(resultAt + sizeof failed, 0);
      std::memcpy(axis.data() + resultAt, &failed, sizeof failed);
      return axis;
    }
    case kEnableStatusId:
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(followEnableRequests() != 0 ? 1 : 0)};
    default:
      return std::nullopt;
  }
}

void DataServerPeer::setUnanswered(std::uint16_t id, std::uint8_t ctrl) {
  std::lock_guard lock(mutex_);
  unanswered_.emplace(id, ctrl);
}

void DataServerPeer::setUnansweredNext(std::uint16_t id, std::uint8_t ctrl, int count) {
  std::lock_guard lock(mutex_);
  unansweredNext_[{id, ctrl}] = count;
}

std::vector<PeerRequest> DataServerPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool DataServerPeer::requestsWaiting() const {
  msqid_ds info{};
  return msgctl(requestMsq_, IPC_STAT, &info) == 0 && info.msg_qnum > 0;
}

void DataServerPeer::serve() {
  while (!stopping_) {
    // The count rises before the mode is read, which is what setMode's wait relies on.
    turns_.fetch_add(1);
    if (!serveTurn()) std::this_thread::sleep_for(kIdlePoll);
  }
}

bool DataServerPeer::serveTurn() {
  Mode mode;
  {
    std::lock_guard lock(mutex_);
    mode = mode_;
  }
  if (mode == Mode::NotReading) return false;
  QueueMessage message{};
  // The call never blocks, and an oversized message is cut to the body size rather than left in
  // the queue.
  const ssize_t received = msgrcv(requestMsq_, &message, kQueueBodySize, 0, IPC_NOWAIT | MSG_NOERROR);
  if (received < 0) {
    if (instantArm_) {
      // Idle turns still serve the status memory, so enable and payload requests progress with no
      // command traffic.
      followEnableRequests();
      takePayloadRequest();
    }
    return false;
  }
  answer(message.mtype, message.body, received);
  return true;
}

void DataServerPeer::reset() {
  QueueMessage message{};
  std::lock_guard lock(mutex_);
  // Draining holds the mutex, so a concurrent answer cannot log into the lists being cleared.
  while (msgrcv(requestMsq_, &message, kQueueBodySize, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
  }
  while (msgrcv(replyMsq_, &message, kQueueBodySize, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
  }
  // The vectors' memory goes too; a deque keeps the block every deque has.
  std::vector<PeerRequest>().swap(requests_);
  delays_.clear();
  rawAnswers_.clear();
  readReplies_.clear();
  readSequences_.clear();
  std::vector<std::uint8_t>().swap(rawAnswer_);
  unanswered_.clear();
  unansweredNext_.clear();
  queueIndex_ = 0;
  lastTick_ = {};
  overlaps_ = 0;
  answered_ = 0;
}

void DataServerPeer::answer(long sequence, const std::uint8_t* body, std::int64_t received) {
  const Clock::time_point taken = Clock::now();
  PeerRequest request;
  request.sequence = sequence;
  request.at = taken;
  request.length = u16At(body + 2);
  request.id = u16At(body + 4);
  request.ctrl = body[6];
  // A request that states more parameters than a packet holds is logged only up to the packet's
  // room.
  const std::size_t paramCount = std::min<std::size_t>(request.length, kParamCapacity);
  request.params.assign(body + kParamOffset, body + kParamOffset + paramCount);

  Mode mode;
  std::chrono::milliseconds delay{0};
  std::vector<std::uint8_t> params;
  std::size_t logged = 0;
  bool kernelSilent = false;
  {
    std::lock_guard lock(mutex_);
    logged = requests_.size();
    requests_.push_back(request);
    // A permanent entry takes precedence; a counted entry is spent only when no permanent one
    // matched.
    kernelSilent = unanswered_.count({request.id, request.ctrl}) != 0;
    const auto next = unansweredNext_.find({request.id, request.ctrl});
    if (!kernelSilent && next != unansweredNext_.end() && next->second > 0) {
      --next->second;
      kernelSilent = true;
    }
    mode = kernelSilent ? Mode::TimeoutEcho : mode_;
    // With the delay list used up, Delayed answers at once.
    if (mode == Mode::Delayed && !delays_.empty()) {
      delay = delays_.front();
      delays_.pop_front();
    }
    if (request.ctrl & kCtrlQueued) {
      // Queued requests get an 8-byte zero placeholder that the index fills in only once the
      // request is handed over.
      params.resize(sizeof(std::uint64_t));  // the queue index, given on hand-over
    } else if (request.id == kTextCommandId && !rawAnswers_.empty()) {
      const std::string& text = rawAnswers_.front();
      params.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kRawTextMax)));
      params.push_back(0);
      rawAnswers_.pop_front();
    } else if (request.id == kTextCommandId) {
      // With no text set, the answer is a lone terminator.
      params = rawAnswer_.empty() ? std::vector<std::uint8_t>{0} : rawAnswer_;
    } else if (auto sequence = readSequences_.find(request.id);
               sequence != readSequences_.end() && !sequence->second.empty()) {
      params = sequence->second.front();
      // The last entry is never removed, so every read after the sequence repeats it.
      if (sequence->second.size() > 1) sequence->second.pop_front();
    } else if (auto found = readReplies_.find(request.id); found != readReplies_.end()) {
      params = found->second;
    } else if (request.id == kLeftSpaceId) {
      params.resize(sizeof kEmptyRingLeftSpace);
      std::memcpy(params.data(), &kEmptyRingLeftSpace, sizeof kEmptyRingLeftSpace);
    } else if (instantArm_) {
      if (auto state = instantArmRead(request)) params = std::move(*state);
    }
  }
  // Unanswered requests are still logged above, and the queue index does not advance.
  if (mode == Mode::NeverAnswer) return;
  if (mode == Mode::Delayed) std::this_thread::sleep_for(delay);
  if (mode == Mode::Tick4ms) {
    // On the next tick after the last answer's, like the kernel's cycle.
    const Clock::time_point now = Clock::now();
    Clock::time_point tick = lastTick_ + kTick;
    // Once the grid has fallen behind, the next tick is the next 4 ms boundary counted from the
    // last tick: 9 ms after it, 9 % 4 = 1, so the answer waits 3 ms more.
    if (tick < now) tick = now + (kTick - (now - lastTick_) % kTick);
    std::this_thread::sleep_until(tick);
    lastTick_ = tick;
  }

  // Past the data server's limit nothing is handed on any more.
  const std::int64_t sentNs = requestSentNs(body);
  const Clock::time_point sent =
      sentNs > 0 ? Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(sentNs)))
                 : taken;
  // The earlier of send and take times counts, so a request that waited in the queue can be too
  // late even when answered at once.
  const bool tooLate = Clock::now() - std::min(sent, taken) > kDataServerLimit;
  {
    std::lock_guard lock(mutex_);
    if (tooLate || mode == Mode::TimeoutEcho) {
      // The log is reached by the index noted earlier, since other turns may have added entries
      // while the lock was released.
      requests_[logged].handedOver = false;
    } else if (request.ctrl & kCtrlQueued) {
      // Indices start at 1 and advance only for handed-over queued requests.
      const std::uint64_t index = ++queueIndex_;
      std::memcpy(params.data(), &index, sizeof index);
    }
  }

  auto reply = std::make_unique<QueueMessage>();
  std::memset(reply->body, 0, sizeof reply->body);
  reply->mtype = sequence;
  if (mode == Mode::TimeoutEcho || tooLate) {
    // The failure answer is the request itself, copied no further than the received length.
    std::memcpy(reply->body, body, std::min<std::size_t>(static_cast<std::size_t>(received), sizeof(Packet)));
    putU16(reply->body + 2, static_cast<std::uint16_t>(lengthFieldFor(request.length)));
    markReplyFailed(reply->body);
  } else {
    reply->body[0] = kPacketHeaderByte;
    reply->body[1] = kPacketHeaderByte;
    putU16(reply->body + 2, static_cast<std::uint16_t>(lengthFieldFor(static_cast<int>(params.size()))));
    putU16(reply->body + 4, request.id);
    reply->body[6] = request.ctrl;
    if (!params.empty()) std::memcpy(reply->body + kParamOffset, params.data(), params.size());
  }
  if (mode == Mode::StaleFirst) {
    auto stale = std::make_unique<QueueMessage>(*reply);
    // Message types must be positive, so for sequence 1 the stale reply carries 2.
    stale->mtype = sequence > 1 ? sequence - 1 : sequence + 1;  // a late reply of the request before
    // The first 8 parameter bytes of the stale copy are overwritten with a fixed filler.
    std::memset(stale->body + kParamOffset, 0xEE, 8);
    msgsnd(replyMsq_, stale.get(), kQueueBodySize, IPC_NOWAIT);
  }
  // Counts answers given while another request was already queued.
  if (requestsWaiting()) ++overlaps_;
  // Both sends are non-blocking, so a full reply queue drops the reply and answered stays
  // unchanged.
  if (msgsnd(replyMsq_, reply.get(), kQueueBodySize, IPC_NOWAIT) == 0) ++answered_;
}

}  // namespace zelor::sim
