// Factory limits and the arm structure from the properties folder.
#include <gtest/gtest.h>

#include "utils/json/json_project_reader.h"
#include "utils/json/project_structure.h"
#include "tests/utils/json/settings_tree.h"

using namespace zelor::test;

namespace ZELOR_TEST_UNIT {

// Compares all three fields of a limit triple exactly and tags each failure with what, so a failed
// field names the entry it belongs to.
void expectTriple(const st_triple& t, float max, float min, float def, const char* what) {
  EXPECT_EQ(t.max, max) << what;
  EXPECT_EQ(t.min, min) << what;
  EXPECT_EQ(t.def, def) << what;
}

// The file is written before the reader is built, so the construction itself loads these ratio
// defaults.
TEST(PropertyLimits, RatioDefaultsFillPresentTriplesOnly) {
  writeFile("properties/ratio_default.json",
            R"({"playback": {"joint_vel": {"def": 30}, "coord_jerk": {"def": 70, "min": 150, "max": 120},
                             "arch_zLimit": 5}})");
  JsonProjectReader reader;
  // joint_vel names only def, so max 100 and min 1 are the values the triple held before the load.
  expectTriple(reader.ratioDefault.joint_vel, 100, 1, 30, "joint_vel");
  // Ratio defaults are taken as they are, without clamping.
  expectTriple(reader.ratioDefault.coord_jerk, 120, 150, 70, "coord_jerk");

  // A missing key, or one that is not an object, leaves its triple.
  writeFile("properties/ratio_default.json", R"({"playback": {"joint_acc": {"max": 60}}})");
  // Reloading on the same reader: the new file does not name joint_vel, so its def of 30 from the
  // first file must survive.
  reader.st_ratiodefault_load();
  expectTriple(reader.ratioDefault.joint_vel, 100, 1, 30, "joint_vel kept");
  // Only max 60 is named, so min 1 and def 50 stay as they were.
  expectTriple(reader.ratioDefault.joint_acc, 60, 1, 50, "joint_acc");
  // The common PTP parameters take joint_vel def as velocityRatio and joint_acc def as
  // accelerationRatio, and both jerk ratios come from coord_jerk def, still 70 from the first
  // file.
  const tagPTPCommonParams* common = reader.paramsPTPCommon_ratiodefault();
  EXPECT_EQ(common->velocityRatio, 30.0f);
  EXPECT_EQ(common->accelerationRatio, 50.0f);
  EXPECT_EQ(common->xyzJerkRatio, 70.0f);
  EXPECT_EQ(common->rJerkRatio, 70.0f);
}

// Entries 0, 1 and 3 name fields, entry 2 is an empty object, and entry 4 lies past the end of the
// four-element array.
TEST(PropertyLimits, DefaultArraysFillUpToSixAndKeepTheRest) {
  JsonProjectReader reader;
  // Taken before the new file is written, so entry 4 can be checked as unchanged whatever the
  // construction set it to.
  const st_triple before = reader.limits.teachJointVelocity[4];
  writeFile("properties/default.json", R"({"teach": {"joint": {"velocity": [
      {"def": 1, "min": 0, "max": 2}, {"def": 30}, {}, {"max": 9}]}}, "playback": {"arch": {"zLimit": {"def": 7}}}})");
  // The capture starts before st_default_load, so only its messages and the constructor's later
  // output are counted.
  OutputCapture output;
  reader.st_default_load();
  expectTriple(reader.limits.teachJointVelocity[0], 2, 0, 1, "entry 0");
  expectTriple(reader.limits.teachJointVelocity[1], 100, 1, 30, "entry 1");
  expectTriple(reader.limits.teachJointVelocity[3], 9, 1, 50, "entry 3");
  expectTriple(reader.limits.teachJointVelocity[4], before.max, before.min, before.def, "entry 4");
  // The file has no common or arch startHeight key; the test expects the triple {100, 1, 50} for
  // both.
  expectTriple(reader.limits.commonRatio, 100, 1, 50, "common missing");
  expectTriple(reader.limits.archStartHeight, 100, 1, 50, "arch start missing");
  // Only def 7 comes from the file; max 100 and min 1 are the values the triple already held.
  expectTriple(reader.limits.archZLimit, 100, 1, 7, "arch zLimit");
  // Each missing section is reported once: the teach object has a joint velocity but no joint
  // acceleration.
  EXPECT_EQ(output.count("Can't find teach joint acceleration default param"), 1u);
  EXPECT_EQ(output.count("Can't find teach coordinate velocity default param"), 0u);  // no "coordinate"
  // The file has no driver object, so one driver message is expected.
  EXPECT_EQ(output.count("Can't find driver default param"), 1u);
}

// Worked case: the setting 10 with min 90 and max 60 is expected to end at 60, the max, rather
// than at the min 90.
TEST(PropertyLimits, MinAboveMaxClampsToMax) {
  writeFile("properties/default.json", R"({"common": {"ratio": {"def": 5, "min": 90, "max": 60}}})");
  writeFile("settings/common.json", R"({"ratio": 10})");
  JsonProjectReader reader;
  EXPECT_EQ(reader.common.ratio, 60.0f);
}

// velocityP is a number where an array is read, and draws the one message; the absent velocityI
// draws none, and positionP's single entry still sets def 3.
TEST(PropertyLimits, DriverSectionMessages) {
  writeFile("properties/default.json", R"({"driver": {"velocityP": 4, "positionP": [{"def": 3}]}})");
  OutputCapture output;
  JsonProjectReader reader;
  EXPECT_EQ(output.count("Can't find driver velocityP default param"), 1u);
  EXPECT_EQ(output.count("Can't find driver velocityI default param"), 0u);
  EXPECT_EQ(reader.limits.driverPositionP[0].def, 3.0f);
}

// Motor 0 names no encoder or gearBox and motor 1 names no motor object; the expectations below
// show which fields fall back to built-in values.
TEST(PropertyLimits, StructureDefaultsAndKeptMotors) {
  writeFile("properties/structure.json", R"({
      "structure": {"L1": 225, "L2": 175, "limits": [[-130, 130], [-140, 145]], "singularity12": 4},
      "motors": [{"simulated": true, "motor": {"type": "m1", "rated": 2000, "limit": 2500, "inverted": true}},
                 {"encoder": {"type": "abs", "bitNum": 23}, "gearBox": {"num": 50, "den": 2}}]})");
  JsonProjectReader reader;
  // The call returns a pointer to the reader's own structure member, not a separate object.
  st_structure* s = reader.RegexStructureParams();
  ASSERT_EQ(s, reader.structure.get());
  EXPECT_EQ(s->L1, 225.0);
  // L3 and the third limits row are not in the file and stay zero.
  EXPECT_EQ(s->L3, 0.0);
  EXPECT_EQ(s->limits[1][1], 145.0);
  EXPECT_EQ(s->limits[2][0], 0.0);
  EXPECT_EQ(s->singularity12, 4.0);
  EXPECT_TRUE(s->motors[0].simulated);
  EXPECT_EQ(s->motors[0].type, "m1");
  EXPECT_EQ(s->motors[0].rated, 2000.0);
  EXPECT_TRUE(s->motors[0].inverted);
  // bitNum 17, gear ratio 101/1 and scaling 360 are the built-in values, since motor 0 has no
  // encoder or gearBox.
  EXPECT_EQ(s->motors[0].bitNum, 17.0);
  EXPECT_EQ(s->motors[0].gearBoxNum, 101.0);
  EXPECT_EQ(s->motors[0].gearBoxDen, 1.0);
  EXPECT_EQ(s->motors[0].positionScalingNum, 360.0);
  // Motor 1 has no motor object, so rated 3000 and limit 3500 are the built-in values.
  EXPECT_EQ(s->motors[1].rated, 3000.0);
  EXPECT_EQ(s->motors[1].limit, 3500.0);
  EXPECT_EQ(s->motors[1].encoderType, "abs");
  EXPECT_EQ(s->motors[1].bitNum, 23.0);
  EXPECT_EQ(s->motors[1].gearBoxDen, 2.0);

  // Without "motors" the motor entries stay; the pointer is the member all the same.
  writeFile("properties/structure.json", R"({"structure": {"L1": 300}})");
  OutputCapture output;
  EXPECT_EQ(reader.RegexStructureParams(), reader.structure.get());
  // s is still valid because the same member object is refilled in place.
  EXPECT_EQ(s->L1, 300.0);
  EXPECT_EQ(s->motors[1].bitNum, 23.0);
  EXPECT_EQ(output.count("Can't find motors params"), 1u);
  EXPECT_EQ(output.count("Structure params limits is not array"), 1u);

  // With no structure file at all the call still returns the member pointer.
  removeFile("properties/structure.json");
  EXPECT_EQ(reader.RegexStructureParams(), reader.structure.get());
}

}  // namespace ZELOR_TEST_UNIT
