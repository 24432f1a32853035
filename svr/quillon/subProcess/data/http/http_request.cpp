/*
 * Copies one libevent request into a HttpRequest that handlers can read without touching libevent:
 * command, URI, peer address and port, and at most kBodyLimit body bytes. pathParts cuts the URI
 * only when first asked and caches the parts in the mutable field. The body helpers form a chain:
 * parseRequestBody first calls requestHasBody, then parses with rapidjson, and each returns a
 * RouteResult that is ok or carries the failure reason, so a handler can return it as it is.
 */
#include "svr/quillon/subProcess/data/http/http_request.h"

#include <algorithm>

#include <event2/buffer.h>

#include "svr/quillon/subProcess/data/data_log.h"

// raw and replies are only pointed to; the captured request owns neither.
HttpRequest HttpRequest::capture(evhttp_request* req, ReplyBuffer* replies) {
  HttpRequest r;
  r.raw = req;
  r.replies = replies;
  r.command = evhttp_request_get_command(req);
  const char* uri = evhttp_request_get_uri(req);
  // A null URI becomes an empty text, so later string work never sees null.
  r.uri = uri != nullptr ? uri : "";
  // Without a connection the peer stays empty and the port 0.
  if (evhttp_connection* conn = evhttp_request_get_connection(req)) {
    char* address = nullptr;
    ev_uint16_t port = 0;
    evhttp_connection_get_peer(conn, &address, &port);
    r.peer = address != nullptr ? address : "";
    r.port = port;
  }
  if (evbuffer* in = evhttp_request_get_input_buffer(req)) {
    const std::size_t whole = evbuffer_get_length(in);
    // For example a 10000-byte body gives n = 8192; the error line below is logged and body holds
    // the first 8192 bytes.
    const std::size_t n = std::min(whole, kBodyLimit);
    // The request-body buffer holds kBodyLimit bytes: the rest is not read,
    // and a JSON body cut there does not parse.
    if (whole > kBodyLimit) {
      DATA_LOG(kError, "request body of {} bytes is over the {}-byte limit of the data port; only the first {} bytes are read",
               whole, kBodyLimit, kBodyLimit);
    }
    r.body.resize(n);
    // evbuffer_copyout copies without draining, so the input buffer stays as libevent left it.
    if (n > 0) evbuffer_copyout(in, r.body.data(), n);
  }
  return r;
}

const QStringList& HttpRequest::pathParts() const {
  // A split never gives an empty list: empty means not cut yet.
  if (parts.isEmpty()) parts = QString::fromStdString(uri).split('/', Qt::KeepEmptyParts);
  return parts;
}

RouteResult requestHasBody(const HttpRequest& request) {
  // Only emptiness is checked; a body of white space passes here and fails at the parse.
  if (!request.body.empty()) return RouteResult::ok();
  DATA_LOG(kError, "post input <= 0");
  return RouteResult::failed("the request has no body; a JSON object is expected");
}

std::string notJsonReason(std::size_t errorOffset) {
  return "the request body is not JSON (error at byte " + std::to_string(errorOffset) + ")";
}

RouteResult parseRequestBody(const HttpRequest& request, rapidjson::Document& doc, BodyFault fault) {
  if (RouteResult body = requestHasBody(request); !body.isOk()) return body;
  // Parsing with the explicit size means the body needs no terminating null.
  doc.Parse(request.body.data(), request.body.size());
  if (!doc.HasParseError()) return RouteResult::ok();
  if (fault == BodyFault::kLogged) {
    DATA_LOG(kError, "json parse failed");
    // A parse error at offset 5 gives the reason "the request body is not JSON (error at byte 5)".
    return RouteResult::failed(notJsonReason(doc.GetErrorOffset()));
  }
  DATA_LOG(kError, "json parse failed document");
  // The text these routes always answered stays the head of the reason.
  return RouteResult::failed("json parse failed: " + notJsonReason(doc.GetErrorOffset()));
}
