#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <event2/http.h>
#include <rapidjson/document.h>

#include <QString>
#include <QStringList>

#include "svr/quillon/subProcess/data/http/route_result.h"

class ReplyBuffer;

// Why a deferred finish is called: its time has come; its time has come but
// the client has closed the connection (the reply goes nowhere); or the
// loop is closing (it must end now, waiting at most for work under way).
enum class FinishCall { kDue, kClientGone, kClosing };

// What a route handler sees of one request, copied out of libevent before any
// reply is sent: command, URI and its '/' parts, peer, and the body (at most
// kBodyLimit bytes). raw is null once an early reply has been sent. The
// parts are cut from the URI when a handler first asks for them.
struct HttpRequest {
  static constexpr std::size_t kBodyLimit = 8192;

  evhttp_request* raw = nullptr;
  evhttp_cmd_type command = EVHTTP_REQ_GET;
  std::string uri;
  mutable QStringList parts;  // [0] empty, [1] type, [2] method, ...; see pathParts()
  std::string peer;
  std::uint16_t port = 0;
  std::string body;
  ReplyBuffer* replies = nullptr;
  // Set by a handler whose 200 reply goes out this long after it returns,
  // from a timer of the event loop (which serves others meanwhile).
  std::chrono::milliseconds replyDelay{0};
  // Set by a handler that finishes its work on the loop later, its reply
  // deferred: called from a timer of the loop replyDelay after the handler
  // returned, then every finishPoll until it returns the route's result (as
  // a handler does; the reply buffer is cleared before each call). Nothing
  // waits on the loop meanwhile.
  std::function<std::optional<RouteResult>(FinishCall)> finish;
  std::chrono::milliseconds finishPoll{20};

  static HttpRequest capture(evhttp_request* req, ReplyBuffer* replies);

  bool isPost() const { return command == EVHTTP_REQ_POST; }
  bool isGet() const { return command == EVHTTP_REQ_GET; }
  // The URI cut at every '/', empty parts kept.
  const QStringList& pathParts() const;
  // Path element n, or an empty text.
  QString part(int n) const { return n < pathParts().size() ? pathParts()[n] : QString(); }
};

// How a body that is not JSON is logged and named: "json parse failed", or,
// for the routes that store the body as a file, "json parse failed document"
// with a reason that begins "json parse failed".
enum class BodyFault { kLogged, kDocument };

// Ok when the request has a body; else the failure that says so, after the
// log "post input <= 0" (error level).
RouteResult requestHasBody(const HttpRequest& request);
// The failure reason of a body that is not JSON, the parser's error offset
// named.
std::string notJsonReason(std::size_t errorOffset);

// Parses the request body: ok, or the failure when there is none
// (requestHasBody) or when it is not JSON (logged as `fault` says).
RouteResult parseRequestBody(const HttpRequest& request, rapidjson::Document& doc,
                             BodyFault fault = BodyFault::kLogged);
