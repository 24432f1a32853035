// The HTTP baseline of the status reads: a minimal libevent HTTP server with
// none of the controller's code. One event loop on the main thread answers
// every request with the same constant reply: the data port's
// /properties/axis body with its content type. The listening socket is set up
// as the data port's is (non-blocking, TCP_NODELAY, handed to evhttp).
//   status_reads_http_baseline <port>
// Runs until killed.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>

namespace {

constexpr char kBody[] = "{\n   \"axis\" : 4\n}\n";

void reply(evhttp_request* request, void* buffer) {
  auto* body = static_cast<evbuffer*>(buffer);
  evbuffer_add(body, kBody, sizeof kBody - 1);
  evhttp_add_header(evhttp_request_get_output_headers(request), "Content-Type", "application/json;charset=utf-8");
  evhttp_send_reply(request, HTTP_OK, "OK", body);
}

int openListener(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 5) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: status_reads_http_baseline <port>\n");
    return 2;
  }
  const int listener = openListener(std::atoi(argv[1]));
  event_base* base = event_base_new();
  evhttp* http = base != nullptr ? evhttp_new(base) : nullptr;
  evbuffer* body = evbuffer_new();
  if (listener < 0 || http == nullptr || body == nullptr || evhttp_accept_socket(http, listener) != 0) {
    std::perror("status_reads_http_baseline");
    return 1;
  }
  evhttp_set_gencb(http, reply, body);
  event_base_dispatch(base);
  evhttp_free(http);
  evbuffer_free(body);
  event_base_free(base);
  return 0;
}
