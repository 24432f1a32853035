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
  // Set by a handler that answers raw later itself; the dispatcher sends nothing.
  bool deferred = false;
  // Set by a handler whose 200 reply goes out this long after it returns,
  // from a timer of the event loop (which serves others meanwhile).
  std::chrono::milliseconds replyDelay{0};
  // Set by a handler that finishes its work on the loop later, its reply
  // deferred: called from a timer of the loop replyDelay after the handler
  // returned, then every finishPoll until it returns a status code, having
  // written its reply into the reply buffer as a handler does (the buffer is
  // cleared before each call). Nothing waits on the loop meanwhile.
  std::function<std::optional<int>(FinishCall)> finish;
  std::chrono::milliseconds finishPoll{20};

  static HttpRequest capture(evhttp_request* req, ReplyBuffer* replies);

  bool isPost() const { return command == EVHTTP_REQ_POST; }
  bool isGet() const { return command == EVHTTP_REQ_GET; }
  // The URI cut at every '/', empty parts kept.
  const QStringList& pathParts() const;
  // Path element n, or an empty text.
  QString part(int n) const { return n < pathParts().size() ? pathParts()[n] : QString(); }
};

// How a body that is not JSON is answered besides its failure reason: the
// log "json parse failed", or, for the routes that store the body as a file,
// the log "json parse failed document" and the reply text "json parse failed".
enum class BodyFault { kLogged, kReplied };

// True when the request has a body; else false after the log "post input <= 0"
// (error level) and the failure reason.
bool requestHasBody(const HttpRequest& request);
// The failure reason of a body that is not JSON, the parser's error offset
// named.
std::string notJsonReason(std::size_t errorOffset);

// Parses the request body: false when there is none (requestHasBody) or when
// it is not JSON (answered as `fault` says, with the failure reason).
bool parseRequestBody(const HttpRequest& request, rapidjson::Document& doc, BodyFault fault = BodyFault::kLogged);
