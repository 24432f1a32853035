#include "lib/common/network/http_connection_watch.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <event2/buffer.h>
#include <event2/bufferevent.h>

namespace zelor::common::network {

namespace {

// Whether the bytes at offset of buffer begin an interim reply ("HTTP/1.1
// 100 Continue"), after which the request's body still comes.
bool interimReplyAt(evbuffer* buffer, std::size_t offset) {
  evbuffer_ptr at{};
  if (evbuffer_ptr_set(buffer, &at, offset, EVBUFFER_PTR_SET) != 0) return false;
  std::array<char, 10> start{};
  if (evbuffer_copyout_from(buffer, &at, start.data(), start.size()) != static_cast<ev_ssize_t>(start.size())) {
    return false;
  }
  return std::memcmp(start.data(), "HTTP/", 5) == 0 && start[9] == '1';
}

}  // namespace

HttpConnectionWatch::HttpConnectionWatch(bufferevent* bev) : bev_(bev) {
  bufferevent_incref(bev_);
  inputWatch_ = evbuffer_add_cb(bufferevent_get_input(bev_), &HttpConnectionWatch::onInput, this);
  outputWatch_ = evbuffer_add_cb(bufferevent_get_output(bev_), &HttpConnectionWatch::onOutput, this);
}

HttpConnectionWatch::~HttpConnectionWatch() {
  if (inputWatch_ != nullptr) evbuffer_remove_cb_entry(bufferevent_get_input(bev_), inputWatch_);
  if (outputWatch_ != nullptr) evbuffer_remove_cb_entry(bufferevent_get_output(bev_), outputWatch_);
  bufferevent_decref(bev_);
}

// evhttp clears a connection's event callback when it frees it (the read
// callback also while it writes) and its descriptor when it resets it;
// either way the connection has ended.
bool HttpConnectionWatch::ended() const {
  bufferevent_event_cb events = nullptr;
  bufferevent_getcb(bev_, nullptr, nullptr, &events, nullptr);
  return events == nullptr || bufferevent_getfd(bev_) < 0;
}

bool HttpConnectionWatch::learnPeer() {
  if (knowsPeer_) return true;
  const int fd = bufferevent_getfd(bev_);
  if (fd < 0) return false;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  knowsPeer_ = true;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return true;
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    peer_.assign(reinterpret_cast<const char*>(&in), sizeof in);
  } else if (address.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    peer_.assign(reinterpret_cast<const char*>(&in), sizeof in);
  }
  return true;
}

bool HttpConnectionWatch::answering() const { return evbuffer_get_length(bufferevent_get_output(bev_)) > 0; }

void HttpConnectionWatch::close() {
  if (closing_) return;
  closing_ = true;
  const int fd = bufferevent_getfd(bev_);
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// Called on every change of the input buffer, before evhttp reads what came.
void HttpConnectionWatch::onInput(evbuffer* buffer, const evbuffer_cb_info* info, void* self) {
  auto* watch = static_cast<HttpConnectionWatch*>(self);
  if (info->n_added == 0) return;
  if (watch->phase_ == Phase::kIdle) {
    watch->startRequest(buffer, info->orig_size);
  } else if (watch->phase_ == Phase::kHead) {
    watch->scanHead(buffer, info->orig_size, info->n_added);
  }
}

// The start of a final reply ends the request; what came after it in the
// input is the next one.
void HttpConnectionWatch::onOutput(evbuffer* buffer, const evbuffer_cb_info* info, void* self) {
  auto* watch = static_cast<HttpConnectionWatch*>(self);
  if (info->n_added == 0 || watch->phase_ == Phase::kIdle || interimReplyAt(buffer, info->orig_size)) return;
  watch->phase_ = Phase::kIdle;
  watch->phaseSince_ = Clock::now();
  evbuffer* input = bufferevent_get_input(watch->bev_);
  if (evbuffer_get_length(input) > 0) watch->startRequest(input, 0);
}

void HttpConnectionWatch::startRequest(evbuffer* input, std::size_t from) {
  phase_ = Phase::kHead;
  phaseSince_ = requestSince_ = Clock::now();
  head_.reset();
  scanHead(input, from, evbuffer_get_length(input) - from);
}

void HttpConnectionWatch::scanHead(evbuffer* input, std::size_t from, std::size_t size) {
  evbuffer_ptr at{};
  if (size == 0 || evbuffer_ptr_set(input, &at, from, EVBUFFER_PTR_SET) != 0) return;
  // A few pieces at a time, without a heap allocation per read.
  std::array<evbuffer_iovec, 8> vec{};
  while (size > 0) {
    const int pieces = evbuffer_peek(input, static_cast<ev_ssize_t>(size), &at, vec.data(), static_cast<int>(vec.size()));
    if (pieces <= 0) return;
    const int filled = std::min(pieces, static_cast<int>(vec.size()));
    std::size_t scanned = 0;
    for (int i = 0; i < filled && size > 0; ++i) {
      const std::size_t take = std::min(vec[i].iov_len, size);
      size -= take;
      scanned += take;
      if (head_.feed(static_cast<const char*>(vec[i].iov_base), take)) {
        phase_ = Phase::kBody;
        phaseSince_ = Clock::now();
        return;
      }
    }
    if (size == 0 || evbuffer_ptr_set(input, &at, scanned, EVBUFFER_PTR_ADD) != 0) return;
  }
}

}  // namespace zelor::common::network
