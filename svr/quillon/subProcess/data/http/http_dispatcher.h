#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include <event2/event.h>
#include <event2/http.h>

#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/http/reply_buffer.h"
#include "svr/quillon/subProcess/data/http/route_table.h"

class DataSubProcess;

// Routes every request of the HTTP server to its handler and sends the one
// reply. Requests that come while the motion kernel is not cycling are
// answered 503. The debugger's run and suspend are answered with what their
// handler did. Its start, once the handler has passed it on, is answered once
// the interpreter runs (or the program has already ended), false after
// kStartReplyBound; its stop once the script has ended, false after
// kStopReplyBound while it still runs. Neither holds the loop. A reply a
// handler asked to delay goes out from a timer; so does one whose handler
// left work to finish on the loop (HttpRequest::finish), once it is done.
class HttpDispatcher {
 public:
  static constexpr const char* kContentType = kJsonContentType;

  struct Hooks {
    std::function<void(const std::string&)> routed;              // every request of a known type, its peer's address
    std::function<void(const std::string&)> served;              // every request that found its route, its peer's
    std::function<void(const std::string&)> debuggerEarly;       // before the early reply
    std::function<void(const std::string&)> debuggerSucceeded;   // its handler returned 200
    std::function<bool()> scriptEnded;                           // no script runs any more
    std::function<bool()> scriptShown;                           // a started script runs or has ended
  };

  static constexpr std::chrono::milliseconds kStopReplyBound{2500};
  static constexpr std::chrono::milliseconds kStartReplyBound{15000};
  static constexpr std::chrono::milliseconds kReplyPoll{20};

  HttpDispatcher(RouteTable& routes, ReplyBuffer& replies, DataSubProcess* server)
      : routes_(routes), replies_(replies), server_(server) {}

  ~HttpDispatcher();

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // The loop that runs the deferred start and stop replies and the delayed
  // ones; null ends them (each is answered with what is true then, a
  // delayed one at once).
  void setEventBase(event_base* base);

  // evhttp_set_gencb callback; arg is the dispatcher.
  static void conn_req_dir(evhttp_request* req, void* arg);
  void dispatch(evhttp_request* req);

  // The debugger methods answered before their handler runs.
  static bool isEarlyDebugger(std::string_view type, std::string_view method);

 private:
  enum class Awaited { kStart, kStop };
  struct PendingReply {
    HttpDispatcher* owner;
    evhttp_request* req;
    event* timer;
    std::chrono::steady_clock::time_point deadline;
    Awaited awaited;
  };

  struct DelayedReply {
    HttpDispatcher* owner;
    evhttp_request* req;
    event* timer;
    evbuffer* body;  // the reply, when there is no finish
    std::function<std::optional<RouteResult>(FinishCall)> finish;
    std::chrono::milliseconds poll;
  };

  void sendJson(evhttp_request* req);
  // A handler's result and the reply in the buffer, as the request's answer.
  void sendResult(evhttp_request* req, const RouteResult& result);
  // Sends the reply now in the buffer `delay` later; with a finish, calls it
  // then (and every request.finishPoll until it is done) and sends its reply.
  void delayReply(evhttp_request* req, const HttpRequest& request);
  static void sendDelayed(evutil_socket_t, short, void* arg);
  // Runs the entry's finish for the cause: false when it is not done yet.
  bool runFinish(DelayedReply& entry, FinishCall cause, RouteResult& result);
  void finishDelayed(std::list<DelayedReply>::iterator it, const RouteResult& result);
  // One text reply of its own buffer (the shared one may hold another's).
  static void sendText(evhttp_request* req, int code, const char* reason, const char* text);
  // Answers true once what is awaited holds, false at the bound.
  void deferReply(evhttp_request* req, Awaited awaited);
  static void pollReply(evutil_socket_t, short, void* arg);
  void finishReply(std::list<PendingReply>::iterator it, bool happened);
  bool happened(Awaited awaited) const;

  RouteTable& routes_;
  ReplyBuffer& replies_;
  DataSubProcess* server_;
  Hooks hooks_;
  event_base* base_ = nullptr;
  std::list<PendingReply> pendingReplies_;
  std::list<DelayedReply> delayedReplies_;
};
