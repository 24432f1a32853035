/*
 * Calls each function-settings shape check directly, with no server. Each check returns an empty
 * string when a parsed document fits what its reader uses and a reason otherwise. For every route,
 * the project's shipped file must fit, the seven common bodies must not, and each route case must
 * match its expected fit. The cases set the accepted ranges, for example ioctrl pins 0-1000 and
 * trigger modes 0-6, Modbus addresses -1 to 9999, and safe-signal inputs 0-64.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "built_paths.h"
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_shape.h"

namespace ZELOR_TEST_UNIT {

struct Case {
  const char* json;
  bool fits;
};

// One shape check, with the shipped file it must accept and its own cases.
struct Check {
  const char* name;
  SettingsShapeCheck check;
  const char* shipped;  // the project's own file, below data/project/settings/function/
  std::vector<Case> cases;
};

// Parses the text and returns the check's reason; a parse error is also recorded as a failure
// here.
std::string fault(SettingsShapeCheck check, const char* json) {
  rapidjson::Document doc;
  doc.Parse(json);
  EXPECT_FALSE(doc.HasParseError()) << json;
  return check(doc);
}

TEST(FunctionSettingsShape, FitsWhatTheReadersUseAndRefusesTheRest) {
  const std::vector<Case> common = {{"null", false}, {"1", false}, {"\"s\"", false}, {"{}", false},
                                    {"[null,null]", false}, {"[]", false}, {"true", false}};
  const std::vector<Check> checks = {
      {"remoteControl",
       remoteControlShapeFault,
       "remoteControl.json",
       {{R"({"name":"","mode":"tp"})", true},
        {R"({"name":"p","mode":"io"})", true},
        {R"({"name":"p","mode":"modbus","extra":1})", true},
        {R"({"name":"p","mode":"tcp"})", true},
        {R"({"name":"p","mode":"TCP"})", false},
        {R"({"name":"p","mode":""})", false},
        {R"({"name":"p"})", false},
        {R"({"mode":"tcp"})", false},
        {R"({"name":7,"mode":"tcp"})", false},
        {R"({"name":"p","mode":["tcp"]})", false}}},
      {"ioctrl",
       ioCtrlShapeFault,
       "ioctrl.json",
       {{R"({"in":{},"out":{}})", true},
        {R"({"in":{"start_pin":1000,"poweron":0},"out":{"readystatus":999},"triggermode":6})", true},
        {R"({"in":{"start_pin":1001},"out":{}})", false},
        {R"({"in":{},"out":{"powerstatus":1000}})", false},
        {R"({"in":{"stop_pin":-1},"out":{}})", false},
        {R"({"in":{"stop_pin":1.5},"out":{}})", false},
        {R"({"in":{"stop_pin":null},"out":{}})", false},
        {R"({"in":{},"out":{},"triggermode":7})", false},
        {R"({"in":{},"out":{},"triggermode":-1})", false},
        {R"({"in":{}})", false},
        {R"({"out":{}})", false},
        {R"({"in":[],"out":{}})", false}}},
      {"modbusctrl",
       modbusCtrlShapeFault,
       "modbusctrl.json",
       {{R"({"hold":{}})", true},
        {R"({"coils":{"start_pin":-1,"poweron":9999}})", true},
        {R"({"inBits":{"readystatus":0},"triggermode":0})", true},
        {R"({"hold":{"optionproject":9999,"projectlist":[{"value":3,"name":"a"},{"value":3,"name":"b"}]}})", true},
        {R"({"hold":{"optionproject":10000}})", false},
        {R"({"hold":{"optionproject":-2}})", false},
        {R"({"hold":{"projectlist":{}}})", false},
        {R"({"hold":{"projectlist":[{"value":1}]}})", false},
        {R"({"hold":{"projectlist":[{"name":"a"}]}})", false},
        {R"({"hold":{"projectlist":[null]}})", false},
        {R"({"coils":{"start_pin":10000}})", false},
        {R"({"inBits":{"runstatus":-2}})", false},
        {R"({"coils":[]})", false},
        {R"({"hold":{},"triggermode":9})", false}}},
      {"safeSignal",
       safeSignalShapeFault,
       "extEStop.json",
       {{R"({"in":{}})", true},
        {R"({"in":{"userStop1":64,"safeStop1":1,"userStop2":0,"safeStop2":0}})", true},
        {R"({"in":{"userStop1":65}})", false},
        {R"({"in":{"safeStop2":-1}})", false},
        {R"({"in":{"userStop2":"3"}})", false},
        {R"({"in":[]})", false}}},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    // The shipped file is read from the source tree. If it is missing, the stream is empty and the
    // parse-error expectation in fault reports it.
    std::ifstream in(std::string(zelor::test::built::kSourceDir) + "/data/project/settings/function/" + c.shipped);
    std::stringstream shipped;
    shipped << in.rdbuf();
    EXPECT_EQ(fault(c.check, shipped.str().c_str()), "") << "the project's own file";
    std::vector<Case> cases = common;
    cases.insert(cases.end(), c.cases.begin(), c.cases.end());
    for (const Case& k : cases) {
      const std::string why = fault(c.check, k.json);
      // fits holds exactly when the reason is empty; the reason is printed so a wrong refusal
      // shows its cause.
      EXPECT_EQ(why.empty(), k.fits) << k.json << ": " << why;
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
