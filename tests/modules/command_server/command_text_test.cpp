// Cutting received text into commands, and splitting their arguments.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/command_server/command_text.h"

namespace zelor::modules {
namespace ZELOR_TEST_UNIT {

// Plain copy of a cut command's name, arguments and echo, so a whole run of cuts compares with one
// equality.
struct Cut {
  std::string name, args, echo;
  bool operator==(const Cut&) const = default;
};

// Lets gtest print a mismatched cut as {name | args | echo}.
std::ostream& operator<<(std::ostream& os, const Cut& c) {
  return os << "{" << c.name << " | " << c.args << " | " << c.echo << "}";
}

// Calls takeCommand until it yields nothing; each call removes the cut text from pending, so what
// is left afterwards is the incomplete tail.
std::vector<Cut> cutAll(std::string& pending) {
  std::vector<Cut> cuts;
  while (auto c = takeCommand(pending)) cuts.push_back({c->name, c->args, c->echo});
  return cuts;
}

TEST(CommandText, CutsEveryCompleteCommandAndKeepsTheRest) {
  struct Case {
    std::string pending;
    std::vector<Cut> cuts;
    std::string rest;
  };
  // The name is lower-cased and loses its spaces, a brace pair around the arguments is dropped,
  // and the echo keeps the case, braces and separators. A ';' stays with the following command,
  // and the first ')' ends a command, so "Foo((1))" leaves ")" behind.
  const Case cases[] = {
      {"movj(200,0,0,0)", {{"movj", "200,0,0,0", "movj(200,0,0,0)"}}, ""},
      {" MOVJ ( 200, 0, 0, 0 )", {{"movj", "200,0,0,0", "MOVJ(200,0,0,0)"}}, ""},
      {"MovJ({200,0,0,0})", {{"movj", "200,0,0,0", "MovJ({200,0,0,0})"}}, ""},
      {"ServoP()ServoJ()", {{"servop", "", "ServoP()"}, {"servoj", "", "ServoJ()"}}, ""},
      {"ServoP()\r\nServoJ()", {{"servop", "", "ServoP()"}, {"servoj", "", "ServoJ()"}}, ""},
      {"ServoP();ServoJ()", {{"servop", "", "ServoP()"}, {";servoj", "", ";ServoJ()"}}, ""},
      {"MovJ(200,0,", {}, "MovJ(200,0,"},
      {"MovJ(1)MovL(2", {{"movj", "1", "MovJ(1)"}}, "MovL(2"},
      {"abc)", {}, "abc)"},
      {"abc)ServoP()", {{"abc", "abc", "abc)"}, {"servop", "", "ServoP()"}}, ""},
      {"Foo((1))", {{"foo", "1", "Foo((1)"}}, ")"},
      {"test(1,2,a,b=c)", {{"test", "1,2,a,b=c", "test(1,2,a,b=c)"}}, ""},
      {"", {}, ""},
      {"no brackets", {}, "no brackets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pending);
    // A copy, because cutAll consumes the string it is given.
    std::string pending = c.pending;
    EXPECT_EQ(cutAll(pending), c.cuts);
    EXPECT_EQ(pending, c.rest);
  }
}

TEST(CommandText, ACommandSplitOverReceivesRunsOnceItsBracketArrives) {
  std::string pending;
  // The first receive has no closing bracket yet, so takeCommand leaves it pending instead of
  // cutting half a command.
  appendReceived(pending, "ServoP(1,", 9);
  EXPECT_FALSE(takeCommand(pending));
  appendReceived(pending, "2)", 2);
  EXPECT_EQ(cutAll(pending), (std::vector<Cut>{{"servop", "1,2", "ServoP(1,2)"}}));
}

TEST(CommandText, AZeroByteIsAnOrdinaryByteAndNothingPastTheCountIsTaken) {
  struct Case {
    std::string bytes;  // may hold zeros
    std::size_t count;
    std::string appended;
  };
  // The count, not a terminating zero, sets how much is taken: "Foo()Bar()" with count 5 appends
  // only "Foo()".
  const Case cases[] = {
      {std::string("Foo()\0Bar()", 11), 11, std::string("Foo()\0Bar()", 11)},
      {"Foo()Bar()", 5, "Foo()"},
      {std::string("\0abc", 4), 4, std::string("\0abc", 4)},
      {"abc", 3, "abc"},
  };
  for (const Case& c : cases) {
    // The leading "x" shows that received bytes are appended to what is already pending, not put
    // in its place.
    std::string pending = "x";
    appendReceived(pending, c.bytes.data(), c.count);
    EXPECT_EQ(pending, "x" + c.appended);
  }
  // The zero stays in the command: its name is no longer in the table.
  std::string pending = std::string("Mov\0J(1,2)", 10);
  // The zero survives cutting too: the name is lower-cased around it, giving "mov\0j".
  const std::optional<CommandText> command = takeCommand(pending);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->name, std::string("mov\0j", 5));
  EXPECT_EQ(command->echo, std::string("Mov\0J(1,2)", 10));
}

TEST(CommandText, ArgumentsSplitAtCommas) {
  struct Case {
    std::string args;
    std::vector<std::string> list;
  };
  // One trailing comma adds no empty argument ("1,2," gives two, "," gives one empty), while an
  // inner empty field is kept.
  const Case cases[] = {
      {"", {}},
      {"1", {"1"}},
      {"1,2,", {"1", "2"}},
      {"1,,2", {"1", "", "2"}},
      {",", {""}},
      {",1", {"", "1"}},
      {"a,b=c,", {"a", "b=c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(splitArguments(c.args), c.list);
  }
}

// A closed peer (0) ends the client whatever errno still holds from an
// earlier call on the thread (ENOMSG after the exchange's empty receives).
TEST(CommandText, OnlyAFailedReceiveWithENOMSGOrEINTRKeepsTheClient) {
  struct Case {
    int received, error;
    bool keep;
  };
  // A return of 0 ends the client whatever the errno. A return of -1 keeps it only with ENOMSG or
  // EINTR.
  const Case cases[] = {
      {0, ENOMSG, false}, {0, 0, false},         {0, EINTR, false},     {-1, ENOMSG, true},
      {-1, EINTR, true},  {-1, ECONNRESET, false}, {-1, ETIMEDOUT, false}, {-1, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keepClientAfter(c.received, c.error), c.keep) << c.received << " errno " << c.error;
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::modules
