// Messages on a log channel's System V queue as any local process can leave
// them (any length up to the queue's text size, zero bytes or none), taken by
// the outside reader.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install_paths.h"
#include "lib/log/log_line.h"
#include "sim/log_reader/log_queue_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int channel = data[0] % spdlog::kLogChannelCount;
  const int queue = msgget(ftok(zelor::paths::kLogKeyPath, channel), IPC_CREAT | 0600);
  if (queue < 0) std::abort();
  spdlog::LogLine line{};
  line.type = spdlog::kLogLineType;
  const std::size_t count = size - 1 < sizeof line.text ? size - 1 : sizeof line.text;
  std::memcpy(line.text, data + 1, count);
  if (msgsnd(queue, &line, count, IPC_NOWAIT) != 0) std::abort();
  const auto texts = zelor::sim::drainLogChannel(channel);
  if (texts.size() != 1 || texts[0].size() > count) std::abort();
  return 0;
}
