#include "lib/common/network/http_client_cap.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

namespace zelor::common::network {

namespace {

// How often the server looks for connections that ended or overran their
// deadline: their descriptors close then, and a full server takes new
// clients again.
constexpr timeval kTick{0, 50 * 1000};

using Phase = HttpConnectionWatch::Phase;

long long secondsOf(std::chrono::milliseconds span) {
  return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

}  // namespace

HttpClientCap::HttpClientCap(event_base* base, evhttp* http, evconnlistener* listener, const HttpLimits& limits)
    : listener_(listener), limits_(limits) {
  limits_.maxClients = std::max<std::size_t>(limits_.maxClients, 1);
  limits_.maxClientsPerPeer = std::max<std::size_t>(limits_.maxClientsPerPeer, 1);
  evhttp_set_max_body_size(http, static_cast<ev_ssize_t>(limits_.maxBodySize));
  evhttp_set_max_headers_size(http, static_cast<ev_ssize_t>(limits_.maxHeadersSize));
  evhttp_set_timeout(http, limits_.idleTimeoutS);
  held_.reserve(limits_.maxClients + 1);
  admit_ = event_new(base, -1, 0, &HttpClientCap::onAdmit, this);
  tick_ = event_new(base, -1, EV_PERSIST, &HttpClientCap::onTick, this);
  if (tick_ != nullptr) event_add(tick_, &kTick);
  evhttp_set_bevcb(http, &HttpClientCap::onNewConnection, this);
}

HttpClientCap::~HttpClientCap() {
  if (admit_ != nullptr) event_free(admit_);
  if (tick_ != nullptr) event_free(tick_);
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
  cap->held_.push_back(Held{std::make_unique<HttpConnectionWatch>(bev), false});
  cap->limit();
  // evhttp gives the connection its socket after this returns; its peer is
  // read then, before the loop reads from it.
  if (cap->admit_ != nullptr) event_active(cap->admit_, EV_TIMEOUT, 0);
  return bev;
}

void HttpClientCap::onAdmit(int, short, void* self) {
  auto* cap = static_cast<HttpClientCap*>(self);
  for (Held& h : cap->held_) {
    if (h.admitted || !h.watch->learnPeer()) continue;
    h.admitted = true;
    cap->admit(*h.watch);
  }
}

void HttpClientCap::onTick(int, short, void* self) {
  auto* cap = static_cast<HttpClientCap*>(self);
  onAdmit(-1, 0, self);
  cap->closeOverdue(HttpConnectionWatch::Clock::now());
  cap->releaseEnded();
  cap->limit();
}

// Over its peer's share, the newcomer takes the place of the peer's
// connection that waits longest for a request, or for the rest of one (one
// being answered is left alone); with none, it is turned away.
void HttpClientCap::admit(HttpConnectionWatch& newcomer) {
  if (newcomer.peer().empty()) return;
  std::size_t same = 0;
  HttpConnectionWatch* oldest = nullptr;
  auto rank = [](const HttpConnectionWatch& w) {
    return std::make_tuple(static_cast<int>(w.phase()), w.phase() == Phase::kIdle ? w.phaseSince() : w.requestSince());
  };
  for (Held& h : held_) {
    HttpConnectionWatch& w = *h.watch;
    if (!h.admitted || w.closing() || w.peer() != newcomer.peer()) continue;
    ++same;
    if (&w == &newcomer || w.answering()) continue;
    if (oldest == nullptr || rank(w) < rank(*oldest)) oldest = &w;
  }
  if (same <= limits_.maxClientsPerPeer) return;
  HttpConnectionWatch& leaving = oldest != nullptr ? *oldest : newcomer;
  std::printf("[listener] a peer holds its %zu clients: %s\n", limits_.maxClientsPerPeer,
              &leaving == &newcomer ? "the new one is turned away" : "its longest waiting one is closed");
  leaving.close();
}

void HttpClientCap::closeOverdue(HttpConnectionWatch::Clock::time_point now) {
  for (Held& h : held_) {
    HttpConnectionWatch& w = *h.watch;
    if (w.closing() || w.phase() == Phase::kIdle) continue;
    if (w.phase() == Phase::kHead && now - w.phaseSince() > limits_.headDeadline) {
      std::printf("[listener] no whole request head within %llds: closed\n", secondsOf(limits_.headDeadline));
      w.close();
    } else if (now - w.requestSince() > limits_.requestDeadline) {
      std::printf("[listener] no whole request within %llds: closed\n", secondsOf(limits_.requestDeadline));
      w.close();
    }
  }
}

void HttpClientCap::releaseEnded() {
  held_.erase(std::remove_if(held_.begin(), held_.end(), [](const Held& h) { return h.watch->ended(); }), held_.end());
}

void HttpClientCap::limit() {
  const bool full = held_.size() >= limits_.maxClients;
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
