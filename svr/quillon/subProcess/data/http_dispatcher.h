#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <string>

#include <event2/event.h>
#include <event2/http.h>

#include "subProcess/data/reply_buffer.h"
#include "subProcess/data/route_table.h"

class DataSubProcess;

// Routes every request of the HTTP server to its handler and sends the one
// reply. Requests that come while the motion kernel is not cycling are
// answered 503. The debugger's start, run and suspend are answered with what
// their handler did; its stop is answered once the script has ended (or, after
// kStopReplyBound, with false while it still runs), without holding the loop.
class HttpDispatcher {
 public:
  static constexpr const char* kContentType = "application/json;charset=utf-8";

  struct Hooks {
    std::function<void()> routed;                                // every routed request
    std::function<void(const std::string&)> debuggerEarly;       // before the early reply
    std::function<void(const std::string&)> debuggerSucceeded;   // its handler returned 200
    std::function<bool()> scriptEnded;                           // no script runs any more
  };

  static constexpr std::chrono::milliseconds kStopReplyBound{2500};
  static constexpr std::chrono::milliseconds kStopReplyPoll{50};

  HttpDispatcher(RouteTable& routes, ReplyBuffer& replies, DataSubProcess* server)
      : routes_(routes), replies_(replies), server_(server) {}

  ~HttpDispatcher();

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // The loop that runs the deferred stop replies; null ends them (each is
  // answered with what is true then).
  void setEventBase(event_base* base);

  // evhttp_set_gencb callback; arg is the dispatcher.
  static void conn_req_dir(evhttp_request* req, void* arg);
  void dispatch(evhttp_request* req);

  // The debugger methods answered before their handler runs.
  static bool isEarlyDebugger(const QString& type, const QString& method);

 private:
  struct PendingStop {
    HttpDispatcher* owner;
    evhttp_request* req;
    event* timer;
    std::chrono::steady_clock::time_point deadline;
  };

  void sendJson(evhttp_request* req);
  // One text reply of its own buffer (the shared one may hold another's).
  static void sendText(evhttp_request* req, int code, const char* reason, const char* text);
  void deferStopReply(evhttp_request* req);
  static void pollStop(evutil_socket_t, short, void* arg);
  void finishStop(std::list<PendingStop>::iterator it, bool ended);
  bool scriptEnded() const { return !hooks_.scriptEnded || hooks_.scriptEnded(); }

  RouteTable& routes_;
  ReplyBuffer& replies_;
  DataSubProcess* server_;
  Hooks hooks_;
  event_base* base_ = nullptr;
  std::list<PendingStop> pendingStops_;
};
