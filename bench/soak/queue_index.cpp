/*
 * Sends one command packet to the kernel over a request and reply message queue pair, and decodes
 * the answers. The constructor opens both queues. processTranslate carries a packet out under its
 * own message type and copies the matching reply back into it. allDone and read64 read a value
 * from a returned packet and then free it.
 */
#include "bench/soak/queue_index.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "install_paths.h"
#include "lib/common/protocol/queue_message.h"

namespace zelor::bench::soak {

using namespace std::chrono_literals;

QueueIndexReader::QueueIndexReader() {
  // Flag 0 only opens a queue that already exists; otherwise msgget returns -1 and
  // processTranslate answers 0 without sending.
  request_ = msgget(ftok(zelor::paths::kLogKeyPath, kRequestQueueId), 0);
  reply_ = msgget(ftok(zelor::paths::kLogKeyPath, kReplyQueueId), 0);
}

std::optional<bool> QueueIndexReader::allDone() {
  Packet* p = alloc_GetCmdAllDone();
  if (p == nullptr) return std::nullopt;
  const bool done = p->length >= 3 && p->params[0] != 0;
  freePluginPacket(p);
  return done;
}

int QueueIndexReader::processTranslate(Packet* packet) {
  PluginBase::processTranslate(packet);
  if (request_ < 0 || reply_ < 0) return 0;
  auto out = std::make_unique<QueueMessage>();
  std::memset(out->body, 0, sizeof out->body);
  // A type of its own, far from brevan's sequence numbers.
  out->mtype = kOwnType + (++sequence_ % 1000000);
  std::memcpy(out->body, packet, sizeof(Packet));
  putRequestSentNs(out->body, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
  if (msgsnd(request_, out.get(), kQueueBodySize, IPC_NOWAIT) != 0) return 0;
  auto in = std::make_unique<QueueMessage>();
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    // With a positive type, msgrcv takes only the reply carrying this request's type; polled once
    // a millisecond for at most three seconds, after which the call answers 0.
    if (msgrcv(reply_, in.get(), kQueueBodySize, out->mtype, IPC_NOWAIT) >= 0) {
      if (replyFailed(in->body)) return 0;
      std::memcpy(packet, in->body, sizeof(Packet));
      return 1;
    }
    std::this_thread::sleep_for(1ms);
  }
  return 0;
}

std::optional<std::uint64_t> QueueIndexReader::read64(Packet* p) {
  if (p == nullptr) return std::nullopt;
  std::optional<std::uint64_t> value;
  // A length of ten or more yields the first eight param bytes and six to nine yields the first
  // four; anything shorter gives no value, and the packet is freed either way.
  if (p->length >= 2 + 8) {
    std::uint64_t v;
    std::memcpy(&v, p->params, sizeof v);
    value = v;
  } else if (p->length >= 2 + 4) {
    std::uint32_t v;
    std::memcpy(&v, p->params, sizeof v);
    value = v;
  }
  freePluginPacket(p);
  return value;
}

}  // namespace zelor::bench::soak
