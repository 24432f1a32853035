// The route table's sub-route rows: a request under /type/method goes to the
// row of its rest of the path and its HTTP command, else to the method's own
// handler; methods without rows ignore the rest.
#include <string_view>

#include <gtest/gtest.h>

#include "svr/quillon/subProcess/data/http/route_table.h"

namespace ZELOR_TEST_UNIT {

RouteResult unmatched(HttpRequest&, DataSubProcess*) { return RouteResult::ok(); }
RouteResult postA(HttpRequest&, DataSubProcess*) { return RouteResult::ok(); }
RouteResult getA(HttpRequest&, DataSubProcess*) { return RouteResult::ok(); }
RouteResult postB(HttpRequest&, DataSubProcess*) { return RouteResult::ok(); }
RouteResult plain(HttpRequest&, DataSubProcess*) { return RouteResult::ok(); }

using Plain = RouteResult (*)(HttpRequest&, DataSubProcess*);
// The function a handler of the table holds; null for none.
Plain held(const RouteHandler& handler) {
  const Plain* function = handler.target<Plain>();
  return function != nullptr ? *function : nullptr;
}

TEST(RouteTable, SubRoutesAreChosenByTheirPathAndCommand) {
  RouteTable table;
  const SubRoute rows[] = {
      {"a", EVHTTP_REQ_POST, &postA},
      {"a", EVHTTP_REQ_GET, &getA},
      {"b", EVHTTP_REQ_POST, &postB},
  };
  ASSERT_TRUE(table.addSubRoutes("settings", "function", rows, &unmatched));
  ASSERT_TRUE(table.add("settings", "plain", &plain));
  EXPECT_FALSE(table.addSubRoutes("nosuchtype", "function", rows, &unmatched));

  struct Case {
    std::string_view method;
    std::string_view rest;
    evhttp_cmd_type command;
    Plain expected;
  };
  const Case cases[] = {
      {"function", "a", EVHTTP_REQ_POST, &postA},
      {"function", "a", EVHTTP_REQ_GET, &getA},
      {"function", "b", EVHTTP_REQ_POST, &postB},
      // A command the sub-route does not serve, and the rest compared whole.
      {"function", "b", EVHTTP_REQ_GET, &unmatched},
      {"function", "a", EVHTTP_REQ_PUT, &unmatched},
      {"function", "a/x", EVHTTP_REQ_POST, &unmatched},
      {"function", "A", EVHTTP_REQ_POST, &unmatched},
      {"function", "a?x=1", EVHTTP_REQ_POST, &unmatched},
      {"function", "", EVHTTP_REQ_POST, &unmatched},
      {"plain", "", EVHTTP_REQ_GET, &plain},
      {"plain", "a", EVHTTP_REQ_POST, &plain},
      {"missing", "a", EVHTTP_REQ_POST, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(held(table.find("settings", c.method, c.rest, c.command)), c.expected) << c.method << "/" << c.rest;
  }
  EXPECT_EQ(held(table.find("nosuchtype", "function", "a", EVHTTP_REQ_POST)), nullptr);
  // The method is listed in its type's table as any other.
  EXPECT_EQ(held(table.settings.value("function")), &unmatched);
}

}  // namespace ZELOR_TEST_UNIT
