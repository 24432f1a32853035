#pragma once

// One accepted connection of an HTTP server as the server's client cap sees
// it: the peer, and where its current request stands, learnt from the bytes
// that pass its buffers (evhttp shows a request only once its head and body
// are in).

#include <chrono>
#include <string>

#include "lib/common/network/request_head_scanner.h"

struct bufferevent;
struct evbuffer;
struct evbuffer_cb_entry;
struct evbuffer_cb_info;

namespace zelor::common::network {

class HttpConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase {
    kIdle,  // waiting for the first byte of a request
    kHead,  // the head is coming
    kBody,  // the head is in, the reply has not started
  };

  // Keeps a reference to bev, given back by the destructor, which also
  // closes the descriptor once evhttp has freed its side.
  explicit HttpConnectionWatch(bufferevent* bev);
  ~HttpConnectionWatch();
  HttpConnectionWatch(const HttpConnectionWatch&) = delete;
  HttpConnectionWatch& operator=(const HttpConnectionWatch&) = delete;

  // evhttp has let the connection go: only this watch keeps it.
  bool ended() const;
  // Reads the peer's address once evhttp has given the connection its
  // socket; false before that.
  bool learnPeer();
  bool knowsPeer() const { return knowsPeer_; }
  const std::string& peer() const { return peer_; }

  Phase phase() const { return phase_; }
  // When the phase began, and when the current request began.
  Clock::time_point phaseSince() const { return phaseSince_; }
  Clock::time_point requestSince() const { return requestSince_; }
  // A reply is still on its way out.
  bool answering() const;

  // Ends the connection: evhttp meets the end of its socket and lets it go.
  void close();
  bool closing() const { return closing_; }

 private:
  static void onInput(evbuffer* buffer, const evbuffer_cb_info* info, void* self);
  static void onOutput(evbuffer* buffer, const evbuffer_cb_info* info, void* self);
  void startRequest(evbuffer* input, std::size_t from);
  void scanHead(evbuffer* input, std::size_t from, std::size_t size);

  bufferevent* bev_;
  evbuffer_cb_entry* inputWatch_ = nullptr;
  evbuffer_cb_entry* outputWatch_ = nullptr;
  bool knowsPeer_ = false;
  std::string peer_;
  Phase phase_ = Phase::kIdle;
  Clock::time_point phaseSince_ = Clock::now();
  Clock::time_point requestSince_ = phaseSince_;
  RequestHeadScanner head_;
  bool closing_ = false;
};

}  // namespace zelor::common::network
