#include "lib/common/network/http_client_cap.h"

#include <algorithm>
#include <cstdio>

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

namespace zelor::common::network {

namespace {
// How often the server looks for connections that ended: their descriptors
// close then, and a full server takes new clients again.
constexpr timeval kTick{0, 50 * 1000};
}  // namespace

HttpClientCap::HttpClientCap(event_base* base, evhttp* http, evconnlistener* listener, std::size_t cap)
    : listener_(listener), cap_(cap == 0 ? 1 : cap) {
  held_.reserve(cap_ + 1);
  tick_ = event_new(base, -1, EV_PERSIST, &HttpClientCap::onTick, this);
  if (tick_ != nullptr) event_add(tick_, &kTick);
  evhttp_set_bevcb(http, &HttpClientCap::onNewConnection, this);
}

HttpClientCap::~HttpClientCap() {
  if (tick_ != nullptr) event_free(tick_);
  for (bufferevent* bev : held_) bufferevent_decref(bev);
}

bufferevent* HttpClientCap::onNewConnection(event_base* base, void* self) {
  auto* cap = static_cast<HttpClientCap*>(self);
  // The options evhttp gives its own. The descriptor then closes when our
  // reference goes, after the bufferevent's events have left the loop: a
  // descriptor closed first could be reused by a new client before those
  // stale events were removed.
  bufferevent* bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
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
// callback also while it writes) and its descriptor when it resets it;
// either way the connection has ended and only our reference keeps the
// bufferevent.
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
    if (!full_) std::printf("[listener] %zu clients, the cap: new clients wait\n", held_.size());
  } else if (full_) {
    evconnlistener_enable(listener_);
  }
  full_ = full;
}

}  // namespace zelor::common::network
