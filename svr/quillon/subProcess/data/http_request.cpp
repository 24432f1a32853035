/*
 * Copies what a route handler needs out of a libevent request into an HttpRequest, and parses its
 * body as JSON. capture reads the command, URI, peer address and port, and at most kBodyLimit body
 * bytes once, so handlers work on owned copies rather than on the libevent request. pathParts cuts
 * the URI only on first use and keeps the result in the mutable parts. parseRequestBody logs each
 * failure and records a reason text for the reply.
 */
#include "svr/quillon/subProcess/data/http_request.h"

#include <algorithm>

#include <event2/buffer.h>

#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/reply_reason.h"

HttpRequest HttpRequest::capture(evhttp_request* req, ReplyBuffer* replies) {
  HttpRequest r;
  r.raw = req;
  r.replies = replies;
  r.command = evhttp_request_get_command(req);
  const char* uri = evhttp_request_get_uri(req);
  r.uri = uri != nullptr ? uri : "";
  // A request without a connection keeps an empty peer and port 0.
  if (evhttp_connection* conn = evhttp_request_get_connection(req)) {
    char* address = nullptr;
    ev_uint16_t port = 0;
    // The address text is copied into peer straight away, so the connection may later go without
    // affecting the request copy.
    evhttp_connection_get_peer(conn, &address, &port);
    r.peer = address != nullptr ? address : "";
    r.port = port;
  }
  if (evbuffer* in = evhttp_request_get_input_buffer(req)) {
    // Longer bodies are cut: a 10000-byte body keeps its first 8192 bytes, which may then fail to
    // parse as JSON. evbuffer_copyout copies without draining the input buffer.
    const std::size_t n = std::min(evbuffer_get_length(in), kBodyLimit);
    r.body.resize(n);
    if (n > 0) evbuffer_copyout(in, r.body.data(), n);
  }
  return r;
}

// For the URI "/calibrate/home" the parts are "", "calibrate", "home", so part(1) is the type and
// part(2) the method.
const QStringList& HttpRequest::pathParts() const {
  // A split never gives an empty list: empty means not cut yet.
  if (parts.isEmpty()) parts = QString::fromStdString(uri).split('/', Qt::KeepEmptyParts);
  return parts;
}

bool parseRequestBody(const HttpRequest& request, rapidjson::Document& doc) {
  if (request.body.empty()) {
    DATA_LOG(kError, "post input <= 0");
    noteFailureReason("the request has no body; a JSON object is expected");
    return false;
  }
  // Parsing is bounded by the size, so the body needs no terminating NUL.
  doc.Parse(request.body.data(), request.body.size());
  if (doc.HasParseError()) {
    DATA_LOG(kError, "json parse failed");
    noteFailureReason("the request body is not JSON (error at byte " + std::to_string(doc.GetErrorOffset()) + ")");
    return false;
  }
  return true;
}
