#pragma once

// Keeps a libevent listener alive when accepting fails. Out of descriptors,
// the pending connection keeps the listening socket readable and a listener
// without an error callback would retry at once, for ever, on a whole core.
// The callback set here disables the listener and enables it again after a
// short pause instead.

#include <cstdio>
#include <cstring>

#include <event2/event.h>
#include <event2/listener.h>
#include <event2/util.h>

namespace zelor::common::network {

inline constexpr long kListenerPauseUs = 100 * 1000;

inline void resumeListener(evutil_socket_t, short, void* listener) {
  evconnlistener_enable(static_cast<evconnlistener*>(listener));
}

inline void pauseListener(evconnlistener* listener, void*) {
  const int error = EVUTIL_SOCKET_ERROR();
  std::printf("[listener] accept failed: %s, paused %ld ms\n", std::strerror(error), kListenerPauseUs / 1000);
  evconnlistener_disable(listener);
  const timeval pause{0, kListenerPauseUs};
  // Freed with the base if the loop ends first, and then never run.
  if (event_base_once(evconnlistener_get_base(listener), -1, EV_TIMEOUT, &resumeListener, listener, &pause) != 0) {
    evconnlistener_enable(listener);
  }
}

// Sets the pausing error callback on listener (nothing for null).
inline void pauseOnAcceptFailure(evconnlistener* listener) {
  if (listener != nullptr) evconnlistener_set_error_cb(listener, &pauseListener);
}

}  // namespace zelor::common::network
