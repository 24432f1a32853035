// An HTTP server's limits on its clients, on a server of its own with short
// deadlines: a head that drips is closed at the head deadline, a body that
// drips at the whole request's, neither an interim "100 Continue" nor the
// idle time between keep-alive requests counts as a head, and a peer over
// its share gives up its longest waiting connection.
#include "lib/common/network/http_client_cap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

#include <gtest/gtest.h>

#include "tests/harness/evhttp_port.h"
#include "tests/harness/http_abuse.h"
#include "tests/harness/listener_probe.h"
#include "tests/harness/wait_for.h"

namespace zelor::common::network {
namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::closedByServer;
using zelor::test::connectFrom;
using zelor::test::sendAll;
using zelor::test::staysFalse;
using zelor::test::waitFor;

constexpr auto kHead = 300ms;
constexpr auto kRequest = 1200ms;

class ClientCap : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = event_base_new();
    http_ = evhttp_new(base_);
    evhttp_set_gencb(http_, &ClientCap::answer, nullptr);
    evhttp_bound_socket* bound = zelor::test::bindEphemeralLoopback(http_, port_);
    ASSERT_NE(bound, nullptr);
    HttpLimits limits;
    limits.headDeadline = kHead;
    limits.requestDeadline = kRequest;
    limits.idleTimeoutS = 60;
    limits.maxClientsPerPeer = 2;
    cap_.emplace(base_, http_, evhttp_bound_socket_get_listener(bound), limits);
    stopCheck_ = event_new(base_, -1, EV_PERSIST, &ClientCap::checkStop, this);
    timeval tv{0, 20000};
    event_add(stopCheck_, &tv);
    loop_ = std::thread([this] { event_base_dispatch(base_); });
  }

  void TearDown() override {
    stop_ = true;
    if (loop_.joinable()) loop_.join();
    for (int fd : fds_) close(fd);
    if (stopCheck_ != nullptr) event_free(stopCheck_);
    evhttp_free(http_);
    cap_.reset();
    event_base_free(base_);
  }

  static void answer(evhttp_request* req, void*) {
    evbuffer* body = evbuffer_new();
    evbuffer_add_printf(body, "ok");
    evhttp_send_reply(req, 200, "OK", body);
    evbuffer_free(body);
  }

  static void checkStop(evutil_socket_t, short, void* self) {
    auto* t = static_cast<ClientCap*>(self);
    if (t->stop_) event_base_loopbreak(t->base_);
  }

  int client(int peer = 1) {
    const int fd = connectFrom(peer, port_);
    fds_.push_back(fd);
    EXPECT_TRUE(waitFor([&] { return zelor::test::acceptedByServer(fd, port_); }, zelor::test::kEventDeadline));
    return fd;
  }

  // What the server sent, up to the end of a reply head, within the time.
  static std::string replyOn(int fd, std::chrono::milliseconds within) {
    std::string got;
    waitFor([&] {
      char buf[512];
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      return got.find("\r\n\r\n") != std::string::npos || n == 0;
    }, within);
    return got;
  }

  // Sends one byte every 50 ms while cond stays false, up to the time.
  static bool dripUntil(int fd, const std::function<bool()>& cond, std::chrono::milliseconds within) {
    return waitFor([&] {
      send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      return cond();
    }, within, 50ms);
  }

  event_base* base_ = nullptr;
  evhttp* http_ = nullptr;
  std::optional<HttpClientCap> cap_;
  event* stopCheck_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread loop_;
  int port_ = 0;
  std::vector<int> fds_;
};

TEST_F(ClientCap, AHeadThatDripsIsClosedAtTheHeadDeadline) {
  const int fd = client();
  ASSERT_TRUE(sendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\nX-Drip: "));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dripUntil(fd, [&] { return closedByServer(fd); }, zelor::test::kEventDeadline))
      << "a head dripping a byte every 50 ms is kept open";
  EXPECT_GE(std::chrono::steady_clock::now() - t0, kHead);
}

TEST_F(ClientCap, ABodyThatDripsHasTheWholeRequestsTime) {
  const int fd = client();
  ASSERT_TRUE(sendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  EXPECT_FALSE(dripUntil(fd, [&] { return closedByServer(fd); }, kHead * 2))
      << "the head deadline cut a body";
  EXPECT_TRUE(dripUntil(fd, [&] { return closedByServer(fd); }, zelor::test::kEventDeadline))
      << "a body dripping a byte every 50 ms is kept open";
}

TEST_F(ClientCap, AnInterimContinueAndTheIdleTimeOfKeepAliveAreNoHead) {
  const int fd = client();
  ASSERT_TRUE(sendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  EXPECT_NE(replyOn(fd, zelor::test::kEventDeadline).find("100 Continue"), std::string::npos);
  EXPECT_TRUE(staysFalse([&] { return closedByServer(fd); }, kHead * 2)) << "closed after the interim reply";
  ASSERT_TRUE(sendAll(fd, "abcde"));
  EXPECT_NE(replyOn(fd, zelor::test::kEventDeadline).find("200 OK"), std::string::npos);
  // Kept alive, idle for longer than a head may take, then the next request.
  EXPECT_TRUE(staysFalse([&] { return closedByServer(fd); }, kHead * 2)) << "closed while idle";
  ASSERT_TRUE(sendAll(fd, "GET /next HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(replyOn(fd, zelor::test::kEventDeadline).find("200 OK"), std::string::npos);
}

TEST_F(ClientCap, APeerOverItsShareGivesUpItsLongestWaitingConnection) {
  const int idle = client();
  const int head = client();
  ASSERT_TRUE(sendAll(head, "GET / HTTP/1.1\r\n"));
  // A third from the same peer: the idle one goes, the one with a head stays.
  const int third = client();
  EXPECT_TRUE(waitFor([&] { return closedByServer(idle); }, zelor::test::kEventDeadline));
  EXPECT_FALSE(closedByServer(head));
  // Another peer has a share of its own.
  const int other = client(2);
  EXPECT_TRUE(staysFalse([&] { return closedByServer(other) || closedByServer(third); }, 100ms));
  // The newest is served at once.
  ASSERT_TRUE(sendAll(third, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(replyOn(third, zelor::test::kEventDeadline).find("200 OK"), std::string::npos);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::common::network
