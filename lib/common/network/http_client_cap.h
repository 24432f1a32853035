#pragma once

// A cap on the connections one libevent HTTP server holds at once. evhttp of
// libevent 2.1 has none: every accepted client keeps a descriptor, and a crowd
// runs the process out of them. The cap creates each connection's
// bufferevent itself and keeps a reference to it, so that it can tell when
// evhttp has let the connection go (looked for every 50 ms, when the
// reference and with it the descriptor go); while the cap is reached the
// listener is disabled and new clients wait in the listening socket's
// backlog.

#include <cstddef>
#include <vector>

struct bufferevent;
struct event;
struct event_base;
struct evhttp;
struct evconnlistener;

namespace zelor::common::network {

// The cap of the controller's HTTP servers (data port and file server):
// pendants, apps and tools at once.
inline constexpr std::size_t kHttpMaxClients = 32;

class HttpClientCap {
 public:
  // Installs the connection callback on http; listener is the one its bound
  // socket accepts on. Create it after the listener and destroy it after
  // evhttp_free(http), before the event base goes.
  HttpClientCap(event_base* base, evhttp* http, evconnlistener* listener, std::size_t cap);
  ~HttpClientCap();
  HttpClientCap(const HttpClientCap&) = delete;
  HttpClientCap& operator=(const HttpClientCap&) = delete;

 private:
  static bufferevent* onNewConnection(event_base* base, void* self);
  static void onTick(int fd, short what, void* self);
  void releaseEnded();
  void limit();

  evconnlistener* listener_;
  std::size_t cap_;
  std::vector<bufferevent*> held_;
  event* tick_ = nullptr;
  bool full_ = false;
};

}  // namespace zelor::common::network
