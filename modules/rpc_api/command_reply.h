#pragma once

// The answer to one command packet, as the one reply reader (request,
// command_packets.h) gives it: the record the reply carried, or the failure
// with its reason.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "lib/common/protocol/packet.h"
#include "modules/rpc_api/command_result.h"

namespace zelor::modules::rpcExecuteApis {

// How much of a reply's parameters a record takes.
enum class Fit : std::uint8_t {
  kAny,      // the record's bytes, whatever length the reply announced
  kAtLeast,  // a reply at least as long as the record; a shorter one fails
  kExact,    // a reply exactly as long as the record; another one fails
};

// What every reply holds: the step's result (ok, or failed with the reason
// the packet got no reply) and the parameter bytes the reply announced (0
// without one).
class ReplyOutcome {
 public:
  ReplyOutcome(CommandResult result, int bytes) : result_(result), bytes_(bytes) {}

  bool isOk() const { return result_.isOk(); }
  explicit operator bool() const { return isOk(); }
  const CommandResult& result() const { return result_; }
  // A reply without a record is the step's result.
  operator CommandResult() const { return result_; }  // NOLINT(google-explicit-constructor)
  int bytes() const { return bytes_; }

 private:
  CommandResult result_;
  int bytes_;
};

// A reply's parameters as they came, for a reader that looks at their length
// (ReplyOutcome::bytes) before it takes its fields.
using ReplyBytes = std::array<std::uint8_t, kPacketParamCapacity>;

// The reply of a packet whose answer carries a record; the record is
// value-initialised when none came or the reply did not fit. A packed
// record is held at the alignment of any type, so that its fields may be
// bound to references as those of a local one.
template <typename Record = void>
class [[nodiscard]] Reply : public ReplyOutcome {
 public:
  Reply(ReplyOutcome outcome, const Record& record) : ReplyOutcome(std::move(outcome)), record_(record) {}

  const Record& operator*() const { return record_; }
  const Record* operator->() const { return &record_; }

 private:
  alignas(std::max_align_t) Record record_;
};

// The reply of a packet whose arrival is all that counts.
template <>
class [[nodiscard]] Reply<void> : public ReplyOutcome {
 public:
  explicit Reply(ReplyOutcome outcome) : ReplyOutcome(std::move(outcome)) {}
};

}  // namespace zelor::modules::rpcExecuteApis
