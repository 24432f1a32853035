#include "common/network/http_client_cap.h"

#include <algorithm>
#include <cstdio>

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

namespace zelor::common::network {

namespace {
// How often a full server looks for connections that ended.
constexpr timeval kFullTick{0, 20 * 1000};
}  // namespace

HttpClientCap::HttpClientCap(event_base* base, evhttp* http, evconnlistener* listener, std::size_t cap)
    : base_(base), listener_(listener), cap_(cap == 0 ? 1 : cap) {
  held_.reserve(cap_ + 1);
  tick_ = event_new(base_, -1, EV_PERSIST, &HttpClientCap::onTick, this);
  evhttp_set_bevcb(http, &HttpClientCap::onNewConnection, this);
}

HttpClientCap::~HttpClientCap() {
  if (tick_ != nullptr) event_free(tick_);
  for (bufferevent* bev : held_) bufferevent_decref(bev);
}

std::size_t HttpClientCap::open() {
  releaseEnded();
  return held_.size();
}

bufferevent* HttpClientCap::onNewConnection(event_base* base, void* self) {
  auto* cap = static_cast<HttpClientCap*>(self);
  // Without BEV_OPT_CLOSE_ON_FREE evhttp closes the descriptor itself when
  // the connection ends; our reference then keeps only the memory.
  bufferevent* bev = bufferevent_socket_new(base, -1, 0);
  if (bev == nullptr) return nullptr;
  cap->releaseEnded();
  bufferevent_incref(bev);
  cap->held_.push_back(bev);
  cap->limit();
  return bev;
}

void HttpClientCap::onTick(int, short, void* self) {
  auto* cap = static_cast<HttpClientCap*>(self);
  cap->releaseEnded();
  cap->limit();
}

// evhttp clears a connection's event callback when it frees it (the read
// callback also while it writes) and its descriptor when it closes it; either way the connection has ended and only our
// reference keeps the bufferevent.
void HttpClientCap::releaseEnded() {
  auto ended = [](bufferevent* bev) {
    bufferevent_event_cb events = nullptr;
    bufferevent_getcb(bev, nullptr, nullptr, &events, nullptr);
    if (events != nullptr && bufferevent_getfd(bev) >= 0) return false;
    bufferevent_decref(bev);
    return true;
  };
  held_.erase(std::remove_if(held_.begin(), held_.end(), ended), held_.end());
}

void HttpClientCap::limit() {
  const bool full = held_.size() >= cap_;
  if (full) {
    // Also after a pause on a failed accept enabled it again.
    evconnlistener_disable(listener_);
    if (!full_) {
      std::printf("[listener] %zu clients, the cap: new clients wait\n", held_.size());
      if (tick_ != nullptr) event_add(tick_, &kFullTick);
    }
  } else if (full_) {
    evconnlistener_enable(listener_);
    if (tick_ != nullptr) event_del(tick_);
  }
  full_ = full;
}

}  // namespace zelor::common::network
