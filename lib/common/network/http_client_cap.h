#pragma once

// The limits of one libevent HTTP server on its clients. evhttp of libevent
// 2.1 has no cap on connections, and its time-out restarts on every byte, so
// that a crowd runs the process out of descriptors and a client that drips
// its head holds a place for ever. The cap creates each connection's
// bufferevent itself, keeps a reference to it and watches its bytes:
// - while maxClients connections are held, the listener is disabled and new
//   clients wait in the listening socket's backlog;
// - a peer that holds its share (maxClientsPerPeer) and connects again gives
//   up its connection that has waited longest for a request, else the new
//   one is turned away: one machine's crowd never keeps the others out, and
//   its own new request is served;
// - a request whose head or whole is not in by its deadline is closed;
// - every 50 ms it looks for connections that evhttp has let go, whose
//   descriptors close then.

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "lib/common/network/http_connection_watch.h"
#include "lib/common/network/http_limits.h"

struct bufferevent;
struct event;
struct event_base;
struct evhttp;
struct evconnlistener;

namespace zelor::common::network {

class HttpClientCap {
 public:
  // Sets http's size and time limits and installs the connection callback;
  // listener is the one its bound socket accepts on. Create it after the
  // listener and destroy it after evhttp_free(http), before the event base.
  HttpClientCap(event_base* base, evhttp* http, evconnlistener* listener, const HttpLimits& limits);
  ~HttpClientCap();
  HttpClientCap(const HttpClientCap&) = delete;
  HttpClientCap& operator=(const HttpClientCap&) = delete;

 private:
  static bufferevent* onNewConnection(event_base* base, void* self);
  static void onAdmit(int fd, short what, void* self);
  static void onTick(int fd, short what, void* self);
  struct Held {
    std::unique_ptr<HttpConnectionWatch> watch;
    bool admitted = false;  // its peer known and its share checked
  };

  void admit(HttpConnectionWatch& newcomer);
  void closeOverdue(HttpConnectionWatch::Clock::time_point now);
  void releaseEnded();
  void limit();

  evconnlistener* listener_;
  HttpLimits limits_;
  std::vector<Held> held_;
  event* admit_ = nullptr;
  event* tick_ = nullptr;
  bool full_ = false;
};

}  // namespace zelor::common::network
