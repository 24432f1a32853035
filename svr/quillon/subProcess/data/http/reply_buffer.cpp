/*
 * Wraps one libevent evbuffer that collects a reply's body, and builds the JSON failure bodies
 * sent in its place. The reply overloads only append; clear drains, and text copies out without
 * draining, so the buffer can be inspected before it is sent. sendFailure either sends the buffer
 * as it stands, typed by its first character, or replaces it with failureBody's
 * {"status":false,"reason":...}, taking the reason from a plain-text buffer when none was given.
 */
#include "svr/quillon/subProcess/data/http/reply_buffer.h"

#include <event2/http.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "lib/common/protocol/http_status.h"
#include "lib/common/util/json_util.h"
#include "svr/quillon/subProcess/data/http/reply_reason.h"

int ReplyBuffer::reply(bool status) { return reply(status ? "{\"status\":true}" : "{\"status\":false}"); }

int ReplyBuffer::reply(const char* text) {
  // A null text or a missing buffer appends nothing, yet the call still returns 0.
  if (text != nullptr && buffer_ != nullptr) evbuffer_add(buffer_, text, std::char_traits<char>::length(text));
  return 0;
}

int ReplyBuffer::reply(const std::string& text) {
  if (buffer_ != nullptr) evbuffer_add(buffer_, text.data(), text.size());
  return 0;
}

int ReplyBuffer::reply(rapidjson::Document* doc) {
  // Only a null document gives -1; otherwise the result is that of reply(text), which is 0.
  if (doc == nullptr) return -1;
  std::string text;
  zelor::common::util::JsonUtil::json2str(*doc, text);
  return reply(text);
}

void ReplyBuffer::reply(const RouteResult& result) {
  // kNone appends nothing: what the handler itself appended stays the reply.
  switch (result.reply()) {
    case RouteResult::Reply::kNone:
      break;
    case RouteResult::Reply::kText:
      reply(result.text());
      break;
    case RouteResult::Reply::kTrue:
    case RouteResult::Reply::kFalse:
      reply(result.reply() == RouteResult::Reply::kTrue);
      break;
  }
}

void ReplyBuffer::clear() {
  if (buffer_ != nullptr) evbuffer_drain(buffer_, evbuffer_get_length(buffer_));
}

std::string failureBody(int status, const std::string& reason) {
  std::string why = reason;
  // With no reason, a status other than the two named ones, say s, gives "the request failed with
  // status s".
  if (why.empty()) {
    switch (status) {
      case http_status::kBadMethod:
        why = "the route does not take this method";
        break;
      case http_status::kInternalError:
        why = "the request could not be carried out";
        break;
      default:
        why = "the request failed with status " + std::to_string(status);
    }
  }
  // One line: a reason never spans lines.
  for (char& c : why) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  writer.StartObject();
  writer.Key("status");
  writer.Bool(false);
  writer.Key("reason");
  // The writer escapes quotes and control characters; the explicit length keeps any embedded null
  // byte.
  writer.String(why.c_str(), static_cast<rapidjson::SizeType>(why.size()));
  writer.EndObject();
  return out.GetString();
}

namespace {

// The text without its surrounding white space.
std::string trimmed(const std::string& text) {
  // An empty or all-white-space text gives an empty result.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Only the first character decides: {"status":false} counts as JSON, "ok" does not.
bool isJson(const std::string& text) { return !text.empty() && (text.front() == '{' || text.front() == '['); }

}  // namespace

void sendFailure(evhttp_request* req, ReplyBuffer& replies, int status, const char* statusText, std::string reason,
                 bool keepText) {
  // The trimmed copy only decides the type and the reason; under keepText the buffer goes out
  // unchanged.
  const std::string own = trimmed(replies.text());
  if (keepText) {
    // A JSON reply (a refused body's {"status":false}) is sent as JSON, a
    // route's plain text as text.
    evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type",
                      isJson(own) ? "application/json;charset=utf-8" : "text/plain;charset=utf-8");
    evhttp_send_reply(req, status, statusText, replies.buffer());
    return;
  }
  // A handler that wrote a plain text before failing ("json parse failed")
  // named the reason itself.
  if (reason.empty() && !own.empty() && !isJson(own)) reason = own;
  const std::string body = status == http_status::kNoContent ? std::string() : failureBody(status, reason);
  // Whatever the handler appended is dropped so only the failure body goes out; for 204 the buffer
  // is sent empty and untyped.
  replies.clear();
  if (status != http_status::kNoContent) {
    replies.reply(body);
    evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", "application/json;charset=utf-8");
  }
  evhttp_send_reply(req, status, statusText, replies.buffer());
}

std::string ReplyBuffer::text() const {
  if (buffer_ == nullptr) return {};
  // Copies out without draining, so the buffer can still be sent afterwards.
  std::string out(evbuffer_get_length(buffer_), '\0');
  if (!out.empty()) evbuffer_copyout(buffer_, out.data(), out.size());
  return out;
}
