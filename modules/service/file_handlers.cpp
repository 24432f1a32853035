// The three file operations of the file server, on the request's URI, method
// and whole body.
#include <event2/buffer.h>
#include <event2/http.h>

#include <string>
#include <string_view>

#include "install_paths.h"
#include "modules/service/file_operations.h"
#include "modules/service/tp_server.h"

namespace zelor::modules::service {

namespace {

FileMethod methodOf(evhttp_request* req) {
  switch (evhttp_request_get_command(req)) {
    case EVHTTP_REQ_GET: return FileMethod::kGet;
    case EVHTTP_REQ_POST: return FileMethod::kPost;
    default: return FileMethod::kOther;
  }
}

// The reply buffer emptied, then the answer's body put in it; its status.
int replyWith(TpServer* server, const FileAnswer& a) {
  evbuffer* reply = server->replyBuffer();
  evbuffer_drain(reply, evbuffer_get_length(reply));
  server->Reply(a.body);
  return a.status;
}

// The whole body as one run of bytes; the server caps its size.
std::string_view bodyOf(evhttp_request* req) {
  evbuffer* in = evhttp_request_get_input_buffer(req);
  const std::size_t size = evbuffer_get_length(in);
  if (size == 0) return {};
  const unsigned char* data = evbuffer_pullup(in, -1);
  return data == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace

int TpServer::fileReadHandler(evhttp_request* req, TpServer* server) {
  return replyWith(server, readProjectFile(zelor::paths::kProjectDir, evhttp_request_get_uri(req), methodOf(req)));
}

int TpServer::fileWriteHandler(evhttp_request* req, TpServer* server) {
  const FileMethod method = methodOf(req);
  return replyWith(server, writeProjectFile(zelor::paths::kProjectDir, evhttp_request_get_uri(req), method,
                                            method == FileMethod::kPost ? bodyOf(req) : std::string_view()));
}

int TpServer::fileDeleteHandler(evhttp_request* req, TpServer* server) {
  return replyWith(server, deleteProjectFile(zelor::paths::kProjectDir, evhttp_request_get_uri(req), methodOf(req)));
}

}  // namespace zelor::modules::service
