// A body value handed to the styled writer: parsed by the routes' one parser
// and converted, it renders as the same text JsonCpp's own parse of the body
// rendered.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <rapidjson/document.h>

#include "svr/quillon/subProcess/data/routes/route_support.h"

namespace ZELOR_TEST_UNIT {

std::string styledByJsonCpp(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
  return route_support::styled(root);
}

std::string styledByConversion(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  EXPECT_FALSE(doc.HasParseError()) << text;
  return route_support::styled(route_support::jsonCppValue(doc));
}

TEST(BodyValue, RendersAsJsonCppsParseOfTheSameText) {
  const char* const cases[] = {
      "null",
      "true",
      "false",
      "0",
      "7",
      "-7",
      "2147483648",
      "-2147483649",
      "9223372036854775807",
      "-9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "1.5",
      "-0.25",
      "1e2",
      "0.1",
      "3.141592653589793",
      "\"192.168.1.5\"",
      "\"a \\\"quoted\\\" \\\\ text\\n\"",
      "\"caf\\u00e9\"",
      "[]",
      "{}",
      "[1, 2.5, \"x\", null, true]",
      "{\"b\": 1, \"a\": [1, {\"c\": \"d\"}], \"e\": {}}",
      // A name given twice keeps its last value, as JsonCpp keeps it.
      "{\"ip\": \"1.1.1.1\", \"ip\": \"2.2.2.2\"}",
  };
  for (const char* text : cases) EXPECT_EQ(styledByConversion(text), styledByJsonCpp(text)) << text;
}

}  // namespace ZELOR_TEST_UNIT
