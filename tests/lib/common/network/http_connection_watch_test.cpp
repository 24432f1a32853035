// Where a connection's request stands, from the bytes that reach its input
// however libevent has cut them into pieces: a head is over at its empty
// line, also when the bytes come in more pieces than are looked at at once.
#include "lib/common/network/http_connection_watch.h"

#include <string>
#include <vector>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <gtest/gtest.h>

namespace zelor::common::network {
namespace ZELOR_TEST_UNIT {

using Phase = HttpConnectionWatch::Phase;

struct Arrival {
  const char* name;
  std::vector<std::string> pieces;  // one buffer piece each, added at once
  Phase phase;
};

// Cut into one-byte pieces.
std::vector<std::string> bytesOf(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.emplace_back(1, c);
  return out;
}

TEST(HttpConnectionWatch, FindsTheEndOfAHeadInAnyNumberOfPieces) {
  const std::string head = "GET /protocol/exchange HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const Arrival arrivals[] = {
      {"one piece", {head}, Phase::kBody},
      {"the empty line alone", {head.substr(0, head.size() - 2), "\r\n"}, Phase::kBody},
      {"one byte a piece", bytesOf(head), Phase::kBody},
      {"one byte a piece, the empty line missing", bytesOf(head.substr(0, head.size() - 2)), Phase::kHead},
      {"many pieces, then a body", [&] {
         std::vector<std::string> p = bytesOf("POST /a/b HTTP/1.1\r\nContent-Length: 2\r\n\r\n");
         p.push_back("{}");
         return p;
       }(), Phase::kBody},
  };
  event_base* base = event_base_new();
  ASSERT_NE(base, nullptr);
  for (const Arrival& a : arrivals) {
    bufferevent* bev = bufferevent_socket_new(base, -1, 0);
    ASSERT_NE(bev, nullptr);
    {
      HttpConnectionWatch watch(bev);
      // Each referenced piece stays a piece of its own in the buffer.
      evbuffer* staged = evbuffer_new();
      for (const std::string& p : a.pieces) evbuffer_add_reference(staged, p.data(), p.size(), nullptr, nullptr);
      // Only the connection's reads add to its input: its end is frozen.
      evbuffer* input = bufferevent_get_input(bev);
      evbuffer_unfreeze(input, 0);
      ASSERT_EQ(evbuffer_add_buffer(input, staged), 0) << a.name;
      evbuffer_freeze(input, 0);
      evbuffer_free(staged);
      EXPECT_EQ(watch.phase(), a.phase) << a.name;
    }
    bufferevent_free(bev);
  }
  event_base_free(base);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::common::network
