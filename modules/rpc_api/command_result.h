#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelor::modules::rpcExecuteApis {

// An error reply: the id followed by ",{},".
inline std::string errorReply(long id) { return std::to_string(id) + ",{},"; }

inline constexpr const char* kFailedReply = "-1,{},";
inline constexpr const char* kDoneReply = "0,{},";

// Why a packet got no reply, where that decides what may still be sent.
enum class Loss : std::uint8_t {
  kNone,      // answered, or refused for a reason of its own
  kNoRoom,    // the command's packets found no room in the kernel's queue: none of them was queued
  kNoAnswer,  // the kernel did not answer: each further packet would wait out its time-out
};

// The outcome of one step on the command road, from a handler's checks down
// to the exchange of a packet: ok, or an error with the reply code the client
// gets for it (the reply "<code>,{},"). The step that finds the failure writes
// its own log line there, so that each line keeps its function; the handler
// writes the reply once, from the result.
class [[nodiscard]] CommandResult {
 public:
  static constexpr long kFailedCode = -1;

  // Ok, the reply left as it stands (the handler's preset "0,{},").
  static CommandResult ok() { return CommandResult(false, std::nullopt); }
  // Ok, answering "0,{}," whatever the reply was before.
  static CommandResult done() { return CommandResult(false, 0); }
  static CommandResult error(long code) { return CommandResult(true, code); }
  // The reply of a step that did not reach the kernel: "-1,{},".
  static CommandResult failed() { return error(kFailedCode); }
  // An error that answers with the reply as it stands (the handler's preset,
  // or what an earlier step wrote).
  static CommandResult keepReply() { return CommandResult(true, std::nullopt); }
  // A packet that got no reply, "-1,{},", with the reason.
  static CommandResult lost(Loss why) { return CommandResult(true, kFailedCode, why); }

  bool isOk() const { return !failed_; }
  explicit operator bool() const { return isOk(); }
  // The reply code the result answers with, when it has one of its own.
  std::optional<long> code() const { return code_; }
  // Why the step's last packet got no reply (kNone when it got one).
  Loss loss() const { return loss_; }

  // Writes the reply of the result's code; without one the reply stays as it
  // was. Returns isOk().
  bool answer(std::string& reply) const {
    if (code_) reply = errorReply(*code_);
    return isOk();
  }

  // This result, carrying an earlier step's reason when it has none of its
  // own: the earlier packet was the last one the step sent.
  CommandResult withLossOf(const CommandResult& earlier) const {
    CommandResult result = *this;
    if (result.loss_ == Loss::kNone) result.loss_ = earlier.loss_;
    return result;
  }

  bool operator==(const CommandResult&) const = default;

 private:
  CommandResult(bool failed, std::optional<long> code, Loss loss = Loss::kNone)
      : failed_(failed), code_(code), loss_(loss) {}

  bool failed_;
  std::optional<long> code_;
  Loss loss_;
};

}  // namespace zelor::modules::rpcExecuteApis
