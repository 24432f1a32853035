/*
 * TpServer owns one evbuffer, made by createReplyBuffer and freed in its destructor. The Reply
 * overloads append text to that buffer; a bool becomes a JSON status object. RequestCb sends the
 * buffer's contents after a handler looked up in _func_map_file has run.
 */
#include "modules/service/tp_server.h"

#include <event2/buffer.h>
#include <event2/http.h>

#include <cstring>

namespace zelor::modules::service {

std::unordered_map<std::string, FileHandler> _func_map_file;

TpServer::TpServer() = default;

TpServer::~TpServer() {
  if (reply_ != nullptr) evbuffer_free(reply_);
}

bool TpServer::createReplyBuffer() {
  if (reply_ == nullptr) reply_ = evbuffer_new();
  return reply_ != nullptr;
}

void TpServer::Reply(bool status) { Reply(status ? "{\"status\":true}" : "{\"status\":false}"); }

void TpServer::Reply(const std::string& text) { evbuffer_add(reply_, text.data(), text.size()); }

void TpServer::Reply(const char* text) { evbuffer_add(reply_, text, std::strlen(text)); }

}  // namespace zelor::modules::service
