// The file server's start-up and request dispatch.
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "lib/common/network/http_client_cap.h"
#include "lib/common/network/listen_address.h"
#include "lib/common/network/listener_pause.h"
#include "lib/common/protocol/http_status.h"
#include "modules/service/file_request_path.h"
#include "modules/service/tp_server.h"

namespace zelor::modules::service {

namespace {

constexpr unsigned short kPort = 22001;
// The data port's limits, but for the body: the largest the write operation
// takes whole (libevent answers 413 to a longer one before the handler runs,
// so no file is ever cut), and time to send it over a slow wireless link.
constexpr common::network::HttpLimits kLimits{.maxBodySize = 16 * 1024 * 1024,
                                              .requestDeadline = std::chrono::seconds(180)};

// Unlisted statuses become 500 through the reference, so the status sent always matches the reason
// phrase returned.
const char* reasonOf(int& status) {
  switch (status) {
    case http_status::kOk: return "ok";
    case http_status::kNoContent: return "no content";
    case http_status::kInvalidRequest: return "invalid request";
    case http_status::kBadMethod: return "bad methord";
    default: status = http_status::kInternalError; return "internal error";
  }
}

// The stop of the running server: an eventfd that its event loop watches.
std::mutex gStopMutex;
// Holds -1 whenever no loop is armed. Both fields are read and written only under gStopMutex.
int gWakeFd = -1;
// Stays set after a stop that comes while no loop runs, so the next start returns at once.
// disarmStop clears it.
bool gStopRequested = false;

// Reading the 8-byte counter empties the eventfd so it is no longer readable. Breaking the loop
// then makes event_base_dispatch in StartHttpServer return.
void onWake(evutil_socket_t fd, short, void* base) {
  std::uint64_t count = 0;
  if (read(fd, &count, sizeof count) < 0) {
    // Already drained: the loop ends all the same.
  }
  event_base_loopbreak(static_cast<event_base*>(base));
}

// Arms the wake-up of the loop; false when a stop came first.
bool armStop(event_base* base, event*& wake) {
  // The flag is checked and gWakeFd is set under one lock. A StopHttpServer call therefore either
  // sees the fd and writes to it, or sets the flag before this check.
  std::lock_guard lock(gStopMutex);
  if (gStopRequested) return false;
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return true;  // serves without a stop, as before
  wake = event_new(base, fd, EV_READ | EV_PERSIST, onWake, base);
  // If the event cannot be made or added, the fd is closed and the loop runs with no way to wake
  // it.
  if (wake == nullptr || event_add(wake, nullptr) != 0) {
    if (wake != nullptr) event_free(wake);
    wake = nullptr;
    close(fd);
    return true;
  }
  gWakeFd = fd;
  return true;
}

// The event is freed before its fd is closed. Clearing the flag lets a later start serve again.
void disarmStop(event* wake) {
  std::lock_guard lock(gStopMutex);
  gStopRequested = false;
  if (wake != nullptr) event_free(wake);
  if (gWakeFd >= 0) close(gWakeFd);
  gWakeFd = -1;
}

}  // namespace

// A null or one-character URI such as "/" is refused with 503. A path like /file/<operation> runs
// the handler registered under <operation>, which returns the status and fills the shared reply
// buffer. Any other path is answered 400.
void RequestCb(evhttp_request* req, void* arg) {
  auto* server = static_cast<TpServer*>(arg);
  std::printf("[%s] enter!\n", "RequestCb");
  const char* uri = evhttp_request_get_uri(req);
  if (uri == nullptr || std::strlen(uri) <= 1) {
    evhttp_send_error(req, http_status::kUnavailable, "Failed url");
    return;
  }
  std::printf("uri = %s\n", uri);
  // The query is removed before splitting, so "/file/read?x" still routes to "read".
  std::vector<std::string> segments = splitUri(withoutQuery(uri));
  int status = http_status::kInvalidRequest;
  if (segments.size() >= 2 && segments[0] == "file") {
    const auto route = _func_map_file.find(segments[1]);
    if (route != _func_map_file.end()) status = route->second(req, server);
  }
  server->setSegments(std::move(segments));
  evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", "application/json;charset=utf-8");
  const char* reason = reasonOf(status);
  evhttp_send_reply(req, status, reason, server->replyBuffer());
}

// The TpServer and the handler table must both be ready before the loop can call RequestCb.
// Resources are released in the reverse order of their making, and the base is freed last because
// the others were built on it.
bool StartHttpServer() {
  std::printf("enter %s\n", "StartHttpServer");
  event_base* base = event_base_new();
  if (base == nullptr) {
    std::fprintf(stderr, "Couldn't create an event_base: exiting\n");
    return false;
  }
  evhttp* http = evhttp_new(base);
  if (http == nullptr) {
    std::fprintf(stderr, "couldn't create evhttp. Exiting.\n");
    event_base_free(base);
    return false;
  }
  TpServer server;
  if (!server.createReplyBuffer()) {
    evhttp_free(http);
    event_base_free(base);
    return false;
  }
  evhttp_set_gencb(http, RequestCb, &server);
  _func_map_file["read"] = &TpServer::fileReadHandler;
  _func_map_file["write"] = &TpServer::fileWriteHandler;
  _func_map_file["delete"] = &TpServer::fileDeleteHandler;
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, zelor::common::network::listenAddress().c_str(), kPort);
  if (bound == nullptr) {
    evhttp_free(http);
    event_base_free(base);
    return false;
  }
  evconnlistener* accepting = evhttp_bound_socket_get_listener(bound);
  zelor::common::network::pauseOnAcceptFailure(accepting);
  std::optional<common::network::HttpClientCap> clientCap(std::in_place, base, http, accepting, kLimits);
  std::printf("[%s] bind port 22001 success!\n", "StartHttpServer");
  event* wake = nullptr;
  // When a stop came before arming, the loop never runs and the function still returns true.
  if (armStop(base, wake)) event_base_dispatch(base);
  disarmStop(wake);
  evhttp_free(http);
  clientCap.reset();
  event_base_free(base);
  return true;
}

// The flag is set first so a stop before the loop is armed still takes effect. Writing 1 makes the
// eventfd readable, and onWake then runs on the loop's thread.
int StopHttpServer() {
  std::lock_guard lock(gStopMutex);
  gStopRequested = true;
  if (gWakeFd >= 0) {
    const std::uint64_t one = 1;
    if (write(gWakeFd, &one, sizeof one) < 0) return -1;
  }
  return 0;
}

}  // namespace zelor::modules::service
