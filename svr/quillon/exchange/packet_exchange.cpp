#include "svr/quillon/exchange/packet_exchange.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>

#include "install_paths.h"
#include "lib/common/ipc/msq_interface.h"
#include "lib/common/protocol/queue_message.h"
#include "svr/quillon/exchange/tcp_control.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCoreWait = 2s;
constexpr auto kCorePoll = 10ms;
constexpr auto kRetryPause = 100ms;

static_assert(kExchangeWorkSize >= kQueueBodySize, "the working buffer holds a whole request");

// The registered core, waiting for one until the deadline.
CoreSubProcess* waitForCore(Clock::time_point deadline) {
  for (;;) {
    // The factory lists a core before its start() has run: a packet handed
    // to it then would fail at once.
    CoreSubProcess* core = coreSubProcess();
    if (core != nullptr && core->acceptsPackets()) return core;
    if (Clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(kCorePoll);
  }
}

// The 2 s limit counts from the request's send time when it carries a
// plausible one (not in the future, not older than a minute), else from now.
Clock::time_point startOfLimit(const std::uint8_t* body, Clock::time_point now) {
  const std::int64_t sentNs = requestSentNs(body);
  if (sentNs <= 0) return now;
  const Clock::time_point sent{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(sentNs))};
  if (sent > now || now - sent > std::chrono::minutes(1)) return now;
  return sent;
}

void answerText(std::uint8_t* work) {
  // The text ends at its NUL or at the end of the working buffer.
  const char* text = reinterpret_cast<const char*>(paramsAt(work));
  std::string command(text, strnlen(text, kExchangeWorkSize - offsetof(Packet, params)));
  std::string reply;
  tcpControl::handle_TCPIP_Raw_Cmd(command, reply);
  if (!reply.empty()) {
    putTextReply(work, reply);
  } else {
    paramsAt(work)[0] = 0;
  }
}

// After a failed receive or send: E2BIG leaves the long message at the head
// of the queue, so it is taken out (cut) and dropped; a removed queue is
// opened afresh; other failures pause before the next try.
void recoverFrom(int error, interface::msqInterface& queue, unsigned projId, bool receiving, QueueMessage& scratch) {
  if (error == EINTR) return;
  if (receiving && error == E2BIG) {
    msgrcv(queue.msq, &scratch, kQueueBodySize, 0, MSG_NOERROR | IPC_NOWAIT);
    return;
  }
  if (error == EIDRM || error == EINVAL) {
    queue.reset();
    if (queue.initMSQ(zelor::paths::kLogKeyPath, projId, kCommandQueueBytes) == 0 || queue.msq != -1) return;
  }
  std::this_thread::sleep_for(kRetryPause);
}

}  // namespace

void putTextReply(std::uint8_t* packet, const std::string& reply) {
  const std::size_t n = reply.size() < kTextReplyMax ? reply.size() : kTextReplyMax;
  std::uint8_t* params = paramsAt(packet);
  std::memcpy(params, reply.data(), n);
  params[n] = 0;
}

bool answerRequest(std::uint8_t* work, Clock::time_point arrival) {
  const std::uint16_t id = cmdIdAt(work);
  if (id == kTextCommandId) {
    answerText(work);
    return true;
  }
  // More parameters than a packet holds: answered at once as a failure.
  if (!fromCommandQueue(work)) return false;
  const Clock::time_point deadline = arrival + kCoreWait;
  CoreSubProcess* core = waitForCore(deadline);
  if (core == nullptr) return false;
  // The wait for a core counts against the same 2 s: the control program
  // waits for this exchange's reply only a little longer.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  int replyLength = 0;
  char* buffer = reinterpret_cast<char*>(work);
  const int packetBytes = packetBytesOf(lengthFieldAt(work));
  return core->processProtocolPacket(id, buffer, packetBytes, buffer, &replyLength, static_cast<int>(left)) == 1;
}

void packetExchangeProcess() {
  interface::msqInterface requests;
  interface::msqInterface replies;
  requests.initMSQ(zelor::paths::kLogKeyPath, kRequestQueueId, kCommandQueueBytes);
  replies.initMSQ(zelor::paths::kLogKeyPath, kReplyQueueId, kCommandQueueBytes);
  // The thread never ends; its buffers live as long as the process.
  auto message = std::make_unique<QueueMessage>();
  auto work = std::make_unique<std::uint8_t[]>(kExchangeWorkSize);
  for (;;) {
    DATA_LOG(kInfo, "start recvPackFromEmb");
    ssize_t retRecv = 0;
    int retSend = 0;
    int error = 0;
    for (;;) {
      // Waiting, never polling: a poll that yields loses the processor for a
      // time slice whenever the machine is busy.
      retRecv = msgrcv(requests.msq, message.get(), kQueueBodySize, 0, 0);
      if (retRecv < 1) {
        error = errno;
        break;
      }
      // What a short request left of the last one is cleared; each buffer is
      // written once per request, on the road of its reply.
      const auto got = static_cast<std::size_t>(retRecv);
      std::memset(message->body + got, 0, sizeof message->body - got);
      const Clock::time_point arrival = startOfLimit(message->body, Clock::now());
      std::memcpy(work.get(), message->body, kQueueBodySize);
      std::memset(work.get() + kQueueBodySize, 0, kExchangeWorkSize - kQueueBodySize);
      const bool answered = answerRequest(work.get(), arrival);
      std::memcpy(message->body, work.get(), sizeof(Packet));
      std::memset(message->body + sizeof(Packet), 0, sizeof message->body - sizeof(Packet));
      if (!answered) markReplyFailed(message->body);
      // message->mtype stays the request's: its sequence number.
      retSend = msgsnd(replies.msq, message.get(), kQueueBodySize, 0);
      if (retSend != 0) {
        error = errno;
        break;
      }
    }
    DATA_LOG(kError, "found an error,retSend:{};retRecv:{},errno:{};errStr:{};", retSend, static_cast<long>(retRecv),
             error, std::strerror(error));
    if (retSend != 0) {
      recoverFrom(error, replies, kReplyQueueId, false, *message);
    } else {
      recoverFrom(retRecv < 0 ? error : 0, requests, kRequestQueueId, true, *message);
    }
  }
}
