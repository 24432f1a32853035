#pragma once

// The kernel's queue, seen through command packets of the soak's own.

#include <cstdint>
#include <optional>

#include "lib/common/plugin/plugin_base.h"

namespace zelor::bench::soak {

// The kernel's current queued index (command 246), read with a packet of
// the soak's own on the command queue pair 102/103.
class QueueIndexReader : public PluginBase {
 public:
  QueueIndexReader();

  std::optional<std::uint64_t> currentIndex() { return read64(alloc_GetQueuedCmdCurrentIndex()); }
  std::optional<bool> allDone();

  int processTranslate(Packet* packet) override;

 private:
  static constexpr long kOwnType = 0x7000000000000000L;

  std::optional<std::uint64_t> read64(Packet* p);

  int request_ = -1;
  int reply_ = -1;
  long sequence_ = 0;
};

}  // namespace zelor::bench::soak
