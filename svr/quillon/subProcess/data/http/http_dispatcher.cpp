/*
 * Takes each libevent HTTP request, splits its path into type, method and rest, runs the matching
 * route handler against the server, and answers from the shared replies_ buffer. A reply goes out
 * at once, after a debugger start or stop is seen to happen (polled by a persistent timer), or
 * after a requested delay, during which an optional finish callback may keep polling until it has
 * a result. Pending and delayed entries sit in std::list so the addresses given to their timers
 * stay valid, and each timer callback looks up its entry before use.
 */
#include "svr/quillon/subProcess/data/http/http_dispatcher.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <exception>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/keyvalq_struct.h>

#include "lib/common/protocol/http_status.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/http/reply_reason.h"

namespace {

// Names POST and GET for the request log; any other method is logged with placeholder text.
const char* commandText(evhttp_cmd_type c) {
  switch (c) {
    case EVHTTP_REQ_POST:
      return "POST";
    case EVHTTP_REQ_GET:
      return "GET";
    default:
      return " some methord ";
  }
}

// Reason phrases for the statuses this file sends; any other code gets an empty reason.
const char* reasonOf(int code) {
  switch (code) {
    case http_status::kNoContent:
      return "no content";
    case http_status::kInvalidRequest:
      return "invalid request";
    case http_status::kBadMethod:
      return "bad methord";
    case http_status::kInternalError:
      return "internal error";
    default:
      return "";
  }
}

// The client has closed its connection: libevent has let the request go, or
// its socket reads the end (a request pipelined behind it reads data).
bool clientGone(evhttp_request* req) {
  evhttp_connection* connection = evhttp_request_get_connection(req);
  // A missing connection means libevent has let the request go, so the client counts as gone.
  if (connection == nullptr) return true;
  bufferevent* events = evhttp_connection_get_bufferevent(connection);
  const evutil_socket_t fd = events != nullptr ? bufferevent_getfd(events) : -1;
  if (fd < 0) return false;
  char byte = 0;
  // Peeks one byte without taking it and without blocking. A result of 0 is an orderly close, and
  // any error other than would-block or interrupt also counts as gone; waiting data means the
  // client is still there.
  const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// A status a handler may answer; anything else is answered as a failure.
int validStatus(int status) { return status < 100 || status > 599 ? http_status::kInternalError : status; }

constexpr const char* kTrueReply = "{\"status\":true}";
constexpr const char* kFalseReply = "{\"status\":false}";

}  // namespace

// Entries are queued only while a base is set, so setting the base to null answers all of them
// before destruction.
HttpDispatcher::~HttpDispatcher() { setEventBase(nullptr); }

void HttpDispatcher::setEventBase(event_base* base) {
  // If the loop is the same one, the waits stay queued. Otherwise finishReply and finishDelayed
  // each erase the entry they answer, which is what ends each while loop.
  if (base == base_) return;
  // The loop that ran the waits goes: each is answered with what is true.
  while (!pendingReplies_.empty()) {
    const auto it = pendingReplies_.begin();
    finishReply(it, happened(it->awaited));
  }
  while (!delayedReplies_.empty()) {
    const auto it = delayedReplies_.begin();
    RouteResult result = RouteResult::ok();
    // A finish that is told the loop is closing always ends with a result, and that result is a
    // failure when the finish gives none.
    if (it->finish) runFinish(*it, FinishCall::kClosing, result);
    finishDelayed(it, result);
  }
  base_ = base;
}

bool HttpDispatcher::happened(Awaited awaited) const {
  // A hook that is not set counts as already happened, so the reply is true at once.
  const std::function<bool()>& check = awaited == Awaited::kStop ? hooks_.scriptEnded : hooks_.scriptShown;
  return !check || check();
}

void HttpDispatcher::sendText(evhttp_request* req, int code, const char* reason, const char* text) {
  // Without a body buffer, the client gets the internal-error page instead of the text.
  evbuffer* body = evbuffer_new();
  if (body == nullptr) {
    evhttp_send_error(req, http_status::kInternalError, reasonOf(http_status::kInternalError));
    return;
  }
  evbuffer_add(body, text, std::strlen(text));
  evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", kContentType);
  evhttp_send_reply(req, code, reason, body);
  evbuffer_free(body);
}

void HttpDispatcher::deferReply(evhttp_request* req, Awaited awaited) {
  // If the event has already happened, the reply is true with no wait.
  if (happened(awaited)) {
    sendText(req, http_status::kOk, "OK", kTrueReply);
    return;
  }
  if (base_ != nullptr) {
    const auto bound = awaited == Awaited::kStop ? kStopReplyBound : kStartReplyBound;
    pendingReplies_.push_back({this, req, nullptr, std::chrono::steady_clock::now() + bound, awaited});
    // The event's argument is the entry, whose address the list keeps.
    PendingReply& entry = pendingReplies_.back();
    // The persistent timer fires every kReplyPoll until finishReply frees it. Its argument is the
    // list entry's address, which stays valid when other entries are inserted or erased.
    entry.timer = event_new(base_, -1, EV_PERSIST, &HttpDispatcher::pollReply, &entry);
    const timeval period{0, static_cast<suseconds_t>(std::chrono::microseconds(kReplyPoll).count())};
    if (entry.timer != nullptr && event_add(entry.timer, &period) == 0) return;
    if (entry.timer != nullptr) event_free(entry.timer);
    // If creating or arming the timer failed, the entry is dropped and the request is answered
    // now.
    pendingReplies_.pop_back();
  }
  // No loop to wait on: what is true now.
  const int code = awaited == Awaited::kStop ? http_status::kOk : http_status::kInternalError;
  sendText(req, code, reasonOf(code), kFalseReply);
}

void HttpDispatcher::pollReply(evutil_socket_t, short, void* arg) {
  auto* entry = static_cast<PendingReply*>(arg);
  HttpDispatcher* self = entry->owner;
  for (auto it = self->pendingReplies_.begin(); it != self->pendingReplies_.end(); ++it) {
    // Entries are matched by address, so a callback whose entry is no longer listed does nothing.
    if (&*it != entry) continue;
    const bool done = self->happened(it->awaited);
    // If the event has not happened and the deadline has not passed, the timer stays and fires
    // again.
    if (done || std::chrono::steady_clock::now() >= it->deadline) self->finishReply(it, done);
    return;
  }
}

void HttpDispatcher::finishReply(std::list<PendingReply>::iterator it, bool done) {
  if (!done) {
    if (it->awaited == Awaited::kStop) {
      DATA_LOG(kError, "debugger stop: the script still runs after {} ms", kStopReplyBound.count());
    } else {
      DATA_LOG(kError, "debugger start: no interpreter runs {} ms after the start", kStartReplyBound.count());
    }
  }
  // The timer is freed before the entry is erased, because the entry holds it.
  event_free(it->timer);
  evhttp_request* req = it->req;
  const Awaited awaited = it->awaited;
  pendingReplies_.erase(it);
  // A start that did not happen fails as a refused one does.
  const int code = done || awaited == Awaited::kStop ? http_status::kOk : http_status::kInternalError;
  sendText(req, code, reasonOf(code), done ? kTrueReply : kFalseReply);
}

void HttpDispatcher::delayReply(evhttp_request* req, const HttpRequest& request) {
  const bool withFinish = static_cast<bool>(request.finish);
  // A finish builds its reply when it ends, so only a plain delay copies the current reply into a
  // body of its own.
  evbuffer* body = base_ != nullptr && !withFinish ? evbuffer_new() : nullptr;
  if (base_ != nullptr && (withFinish || body != nullptr)) {
    delayedReplies_.push_back({this, req, nullptr, body, request.finish, request.finishPoll});
    // The event's argument is the entry, whose address the list keeps.
    DelayedReply& entry = delayedReplies_.back();
    // evbuffer_add_buffer moves the handler's reply out of the shared buffer, which later requests
    // clear and reuse.
    if (body != nullptr) evbuffer_add_buffer(body, replies_.buffer());
    entry.timer = evtimer_new(base_, &HttpDispatcher::sendDelayed, &entry);
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(request.replyDelay).count();
    // For example, a 1500 ms delay becomes 1 second and 500000 microseconds.
    const timeval after{static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
    if (entry.timer != nullptr && evtimer_add(entry.timer, &after) == 0) return;
    // No timer: the reply goes now (a finish is ended as on closing).
    RouteResult result = RouteResult::ok();
    if (withFinish) runFinish(entry, FinishCall::kClosing, result);
    finishDelayed(std::prev(delayedReplies_.end()), result);
    return;
  }
  if (withFinish) {
    // No loop to finish on: ended now.
    replies_.clear();
    // The finish is called once, as closing; if it gives no result, the reply is a failure.
    const std::optional<RouteResult> result = request.finish(FinishCall::kClosing);
    if (result) replies_.reply(*result);
    sendResult(req, result.value_or(RouteResult::failed()));
    return;
  }
  // A plain delay with no loop, or with no body buffer, is sent at once from the shared buffer.
  sendJson(req);
}

bool HttpDispatcher::runFinish(DelayedReply& entry, FinishCall cause, RouteResult& result) {
  // The buffer is cleared so it holds only this finish's reply.
  replies_.clear();
  std::optional<RouteResult> done;
  try {
    done = entry.finish(cause);
  } catch (const std::exception& e) {
    DATA_LOG(kError, "deferred reply failed: {}", e.what());
    // A finish that throws ends as a failure.
    done = RouteResult::failed();
  }
  if (!done && cause == FinishCall::kClosing) done = RouteResult::failed();
  // A due or client-gone call with no result means the finish is not done yet, and the caller
  // polls again.
  if (!done) return false;
  replies_.reply(*done);
  result = std::move(*done);
  return true;
}

void HttpDispatcher::sendDelayed(evutil_socket_t, short, void* arg) {
  auto* entry = static_cast<DelayedReply*>(arg);
  HttpDispatcher* self = entry->owner;
  for (auto it = self->delayedReplies_.begin(); it != self->delayedReplies_.end(); ++it) {
    if (&*it != entry) continue;
    RouteResult result = RouteResult::ok();
    if (it->finish) {
      // The socket is peeked on each poll, so the finish is told either client-gone or due.
      const bool gone = clientGone(it->req);
      if (!self->runFinish(*it, gone ? FinishCall::kClientGone : FinishCall::kDue, result)) {
        // Re-arms the one-shot timer for one poll interval; the entry stays listed for that next
        // fire.
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(it->poll).count();
        const timeval period{static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
        if (evtimer_add(it->timer, &period) == 0) return;
        // No timer any more: ended as on closing.
        self->runFinish(*it, FinishCall::kClosing, result);
      }
    }
    self->finishDelayed(it, result);
    return;
  }
}

void HttpDispatcher::finishDelayed(std::list<DelayedReply>::iterator it, const RouteResult& result) {
  if (it->timer != nullptr) event_free(it->timer);
  evhttp_request* req = it->req;
  evbuffer* body = it->body;
  const bool withFinish = static_cast<bool>(it->finish);
  delayedReplies_.erase(it);
  // A finish's reply is in the shared buffer; a request whose client has
  // gone is freed by the send.
  if (withFinish) {
    sendResult(req, result);
    return;
  }
  evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", kContentType);
  // A plain delayed reply sends its own copied body, which is freed after the send.
  evhttp_send_reply(req, http_status::kOk, "OK", body);
  evbuffer_free(body);
}

// libevent callback for every request; arg is the dispatcher.
void HttpDispatcher::conn_req_dir(evhttp_request* req, void* arg) { static_cast<HttpDispatcher*>(arg)->dispatch(req); }

// The debugger commands that get the early handling in dispatch.
bool HttpDispatcher::isEarlyDebugger(std::string_view type, std::string_view method) {
  return type == "debugger" && (method == "start" || method == "stop" || method == "run" || method == "suspend");
}

void HttpDispatcher::sendJson(evhttp_request* req) {
  evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", kContentType);
  evhttp_send_reply(req, http_status::kOk, "OK", replies_.buffer());
}

void HttpDispatcher::dispatch(evhttp_request* req) {
  // Before the kernel cycles nothing can be served: say so at once instead
  // of leaving the request open.
  if (CoreSubProcess::IsInMainLoop.load() == 0) {
    evhttp_send_error(req, http_status::kUnavailable, "Not ready");
    return;
  }

  const char* uri = evhttp_request_get_uri(req);
  // A URI that is missing, empty or one character long cannot hold a type and a method.
  if (uri == nullptr || uri[0] == '\0' || uri[1] == '\0') {
    evhttp_send_error(req, http_status::kUnavailable, "Failed url");
    return;
  }
  HttpRequest request = HttpRequest::capture(req, &replies_);
  // Parts 1 and 2 of the path cut at every '/', its type and method, and
  // the rest; views of the request's own copy.
  const std::string_view path = request.uri;
  // For example, "/io/set/a/b" gives typeAt 0, methodAt 3, type "io", method "set" and rest "a/b".
  // "/debugger/start" leaves the rest empty, and "/io", with no second slash, is refused.
  const std::size_t typeAt = path.find('/');
  const std::size_t methodAt = typeAt == std::string_view::npos ? typeAt : path.find('/', typeAt + 1);
  if (methodAt == std::string_view::npos) {
    evhttp_send_error(req, http_status::kUnavailable, "Failed param");
    return;
  }
  const std::string_view type = path.substr(typeAt + 1, methodAt - typeAt - 1);
  // When there is no further slash, find gives npos and substr takes the rest of the path.
  const std::string_view method = path.substr(methodAt + 1, path.find('/', methodAt + 1) - methodAt - 1);
  // What follows "/type/method/", for the routes served by sub-route rows.
  const std::size_t restAt = methodAt + 1 + method.size();
  const std::string_view rest = restAt < path.size() ? path.substr(restAt + 1) : std::string_view();

  if (type != "protocol" && type != "connection") {
    if (evhttp_request_get_connection(req) == nullptr) {
      DATA_LOG(kError, "conn = nullptr ,uri :{}", path);
    } else {
      DATA_LOG(kInfo, "{}:{} {} uri : {}", request.peer, request.port, commandText(request.command), path);
    }
  }

  // An unknown type is refused before any hook runs.
  if (!routes_.hasType(type)) {
    DATA_LOG(kError, "Can't find method type:{}", type);
    evhttp_send_error(req, http_status::kBadMethod, "Method type not found");
    return;
  }

  const bool early = isEarlyDebugger(type, method);
  if (early) {
    DATA_LOG(kInfo, " !!! debugger - [{}], async send response", method);
    // The early hook runs before the method is looked up, even when no method matches.
    if (hooks_.debuggerEarly) hooks_.debuggerEarly(std::string(method));
  }

  // routed runs for every request of a known type; served runs only once a handler is found.
  if (hooks_.routed) hooks_.routed(request.peer);

  const RouteHandler handler = routes_.find(type, method, rest, request.command);
  if (handler == nullptr) {
    DATA_LOG(kError, "Can't find method:{} by type:{}", method, type);
    if (early) {
      sendText(req, http_status::kBadMethod, reasonOf(http_status::kBadMethod), kFalseReply);
    } else {
      evhttp_send_error(req, http_status::kBadMethod, "Method not found");
    }
    return;
  }
  if (hooks_.served) hooks_.served(request.peer);

  // The buffer is cleared so it carries only this handler's reply.
  replies_.clear();
  RouteResult result = RouteResult::failed();
  try {
    result = handler(request, server_);
  } catch (const std::exception& e) {
    DATA_LOG(kError, "handler of {}/{} failed: {}", type, method, e.what());
    result = RouteResult::failed(std::string("a body member is missing or of the wrong type (") + e.what() + ")");
  } catch (...) {
    DATA_LOG(kError, "handler of {}/{} failed", type, method);
    result = RouteResult::failed();
  }

  // The result is written into the buffer first; the early and failure paths below then clear it
  // or reuse it.
  replies_.reply(result);
  if (early) {
    // The pendant learns what happened: false for a refused command, or the
    // refusal's own text (a mode's, with its reason).
    if (result.status() != http_status::kOk) {
      const int status = validStatus(result.status());
      replies_.clear();
      // A failure with a text reply is sent as that text, and any other failure as the false body.
      const std::string body = result.reply() == RouteResult::Reply::kText ? result.text() : kFalseReply;
      sendText(req, status, reasonOf(status), body.c_str());
      return;
    }
    if (hooks_.debuggerSucceeded) hooks_.debuggerSucceeded(std::string(method));
    // Only a POST start or stop waits for the script. The buffer is cleared because deferReply
    // sends its own body.
    if ((method == "stop" || method == "start") && request.isPost()) {
      replies_.clear();
      deferReply(req, method == "stop" ? Awaited::kStop : Awaited::kStart);
      return;
    }
    // A handler's own text (other methods than POST) goes out as it is.
    if (evbuffer_get_length(replies_.buffer()) == 0) replies_.reply(true);
    sendJson(req);
    return;
  }
  // Only successful results are delayed; a failure that asked for a delay is answered at once.
  if (result.status() == http_status::kOk && (request.replyDelay.count() > 0 || request.finish)) {
    delayReply(req, request);
    return;
  }
  sendResult(req, result);
}

void HttpDispatcher::sendResult(evhttp_request* req, const RouteResult& result) {
  // For example, a handler status of 42 or 700 is sent as internal error, together with the
  // failure's reason and whether it carries its own reply.
  const int status = validStatus(result.status());
  if (status != http_status::kOk) {
    // A failure's own reply goes out as its text.
    sendFailure(req, replies_, status, reasonOf(status), result.reason(),
                result.reply() != RouteResult::Reply::kNone);
    return;
  }
  sendJson(req);
}
