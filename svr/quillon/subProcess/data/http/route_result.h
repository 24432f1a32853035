#pragma once

#include <string>
#include <utility>

#include "lib/common/protocol/http_status.h"

// What a route, or one step of it, came to: ok, or an error with the HTTP
// status it answers, the reply it sends, the reason its failure body gives
// and the text of the line it logged. Steps and body readers return it up to
// the handler, the handler to the dispatcher, which answers it at one place.
class [[nodiscard]] RouteResult {
 public:
  static constexpr int kOk = http_status::kOk;
  static constexpr int kFailed = http_status::kInternalError;

  // Ok: the reply is what the route appended.
  static RouteResult ok() { return RouteResult(kOk); }
  // Answered with `reply` and HTTP 200: a request turned down in its reply
  // (the refused reply, {"status":"false"}, ...).
  static RouteResult answered(std::string reply) { return RouteResult(kOk).withReply(std::move(reply)); }
  static RouteResult answered(const char* reply) { return answered(std::string(reply)); }
  // No other pointer: it would answer as a bool.
  template <class T>
  static RouteResult answered(T*) = delete;
  // Answered {"status":true} or {"status":false} with HTTP 200.
  static RouteResult answered(bool status) {
    RouteResult result(kOk);
    result.reply_ = status ? Reply::kTrue : Reply::kFalse;
    return result;
  }
  // A failure answered `status` with the failure body, whose reason names
  // what failed (without one, the status is named). With a reply
  // (withReply), that text goes out as it is instead.
  static RouteResult failed(int status = kFailed, std::string reason = {}) {
    RouteResult result(status);
    result.reason_ = std::move(reason);
    return result;
  }
  static RouteResult failed(std::string reason) { return failed(kFailed, std::move(reason)); }

  // The same result answered with `reply`.
  RouteResult withReply(std::string text) && {
    text_ = std::move(text);
    reply_ = Reply::kText;
    return std::move(*this);
  }
  // The same result with the text of the error line logged where it arose.
  RouteResult withLog(std::string line) && {
    log_ = std::move(line);
    return std::move(*this);
  }

  // The reply a result carries: none (what the route appended), a text, or
  // the status reply true or false.
  enum class Reply { kNone, kText, kTrue, kFalse };

  // Neither an answer nor a failure: the route goes on.
  bool isOk() const { return status_ == kOk && reply_ == Reply::kNone; }
  int status() const { return status_; }
  Reply reply() const { return reply_; }
  const std::string& text() const { return text_; }
  const std::string& reason() const { return reason_; }
  const std::string& log() const { return log_; }

 private:
  explicit RouteResult(int status) : status_(status) {}

  int status_;
  Reply reply_ = Reply::kNone;
  std::string text_;
  std::string reason_;
  std::string log_;
};
