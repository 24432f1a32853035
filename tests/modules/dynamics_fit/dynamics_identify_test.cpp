/*
 * Tests the dynamics fit end to end through files. A fixture gives each test its own temporary
 * data and result directories, writes identification runs of a reference arm into the data
 * directory, and runs caculateDynamicParams on them while capturing standard output. One test fits
 * two runs of a random arm. It checks that the 52 fitted values match the arm's base parameters
 * and reproduce the recorded torques. Another feeds unusable data and checks the printed reason,
 * that the result file keeps its old contents and that no stray file is left. The last removes the
 * result directory and expects that failure to be reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/modules/dynamics_fit/arm_reference.h"
#include "modules/dynamics_fit/dynamics_identify.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test::dynamics {
namespace ZELOR_TEST_UNIT {

using zelor::modules::dynamics::DynamicsIdentify;
using zelor::modules::dynamics::kBaseParameterNames;

// Reads the whole file as bytes, so the refusal test can compare the result file byte for byte
// with what it wrote there.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads one value per line, the layout of the result file; a line std::stod cannot parse throws
// and fails the test.
std::vector<double> readValues(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> values;
  std::string line;
  while (std::getline(in, line)) values.push_back(std::stod(line));
  return values;
}

class DynamicsFitFiles : public ::testing::Test {
 protected:
  // Both paths end in a slash, so file names are simply appended; both lie inside dir_, so each
  // test starts with empty directories.
  std::string data() const { return dir_.path() + "/data/"; }
  std::string result() const { return dir_.path() + "/result/"; }
  std::string resultFile() const { return result() + "dynamics_params.csv"; }

  void SetUp() override {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(result());
  }
  // A fatal assertion here only returns from this helper, but gtest still marks the test failed.
  void writeRun(const std::string& name, const ArmParameters& arm, const Excitation& e, int samples, double t0) {
    ASSERT_TRUE(writeIdentificationFile(data() + name, arm, e, samples, t0));
  }
  // Runs the fit on the data directory, capturing what it prints.
  bool fit(std::string& printed) {
    // Capture starts before the fit and stops right after it, so every line the fit prints lands
    // in printed, on success or failure.
    testing::internal::CaptureStdout();
    const bool ok = DynamicsIdentify().caculateDynamicParams(data(), result());
    printed = testing::internal::GetCapturedStdout();
    return ok;
  }

  TempDir dir_;
};

TEST_F(DynamicsFitFiles, RecoversTheBaseParametersOfAKnownArm) {
  // A fixed seed makes the arm and both excitations the same on every run.
  std::mt19937 rng(42);
  const ArmParameters arm = randomArm(rng);
  const Excitation first(rng), second(rng);
  writeRun("identify1.csv", arm, first, 1000, 0.0);
  // The second run has its own excitation and starts at t = 3.0, so the two files hold different
  // motions.
  writeRun("identify2.csv", arm, second, 1000, 3.0);
  std::string printed;
  // On failure only the last 2000 characters of output are shown; shorter output is shown whole.
  ASSERT_TRUE(fit(printed)) << printed.substr(printed.size() > 2000 ? printed.size() - 2000 : 0);
  EXPECT_NE(printed.find(">>>>>>>>>4444444444444 Identify Cal Done<<<<<<<<<<"), std::string::npos);
  EXPECT_NE(printed.find("calc done!\r"), std::string::npos);

  const std::vector<double> x = readValues(resultFile());
  ASSERT_EQ(x.size(), 52U);
  const auto p = baseParameters(arm);
  double largest = 0.0;
  for (double v : p) largest = std::max(largest, std::abs(v));
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The tolerance is 5% of the largest base parameter's magnitude, not of each parameter: with a
    // largest of 2.0, every entry may be off by 0.1.
    EXPECT_NEAR(x[i], p[i], 0.05 * largest) << kBaseParameterNames[i];
  }

  // The fitted model reproduces the recorded torques.
  DynamicsIdentify model;
  double residual = 0.0, energy = 0.0;
  std::size_t count = 0;
  for (const char* file : {"identify1.csv", "identify2.csv"}) {
    // Rereads the same files the fit used, so the check runs over exactly the kept rows.
    const auto samples = model.ReadData(data() + file);
    ASSERT_TRUE(samples.has_value());
    for (Eigen::Index s = 0; s < samples->rows(); ++s) {
      // Copied into a contiguous vector because evaluateSample takes a pointer to the row's
      // values.
      const Eigen::VectorXf row = samples->row(s).transpose();
      model.evaluateSample(row.data());
      for (int j = 1; j <= 6; ++j) {
        double tau = 0.0;
        for (std::size_t c = 0; c < x.size(); ++c) {
          // Joint j's model torque is the sum over the regressor entries DGj<name> times the
          // fitted values.
          tau += model.get_value("DG" + std::to_string(j) + kBaseParameterNames[c]) * x[c];
        }
        // Columns 18 to 23 hold the recorded torques of joints 1 to 6, after 18 columns of
        // positions, velocities and accelerations.
        const double recorded = row(17 + j);
        residual += (tau - recorded) * (tau - recorded);
        energy += recorded * recorded;
        ++count;
      }
    }
  }
  ASSERT_GT(count, 0U);
  // The RMS error over all samples and joints must stay under 1% of the RMS recorded torque.
  EXPECT_LT(std::sqrt(residual / count), 0.01 * std::sqrt(energy / count));
}

// A run in which joints 1 and 2 swing and joints 3 to 6 turn at constant speeds.
void writeConstantSpeedRun(const std::string& path, int samples) {
  std::ofstream out(path);
  for (int i = 0; i < samples; ++i) {
    // Samples are 0.02 s apart, the step the reader differentiates by.
    const double t = 0.02 * i;
    out << 0.3 * std::sin(t) + 0.5 * t << ',' << 1.0 + 0.2 * std::cos(1.3 * t) + 0.4 * t;
    // Linear in t, so joint j turns at a constant 0.1·j rad/s, e.g. 0.3 rad/s for joint 3, with
    // zero acceleration.
    for (int j = 3; j <= 6; ++j) out << ',' << 0.1 * j * t;
    out << ",1,2,3,4,5,6\n";
  }
}

// One unusable input: a trace name, a function that writes the data directory, and text the fit
// must print.
struct Refusal {
  const char* name;
  std::function<void(const std::string& dataDir)> prepare;
  const char* message;
};

TEST_F(DynamicsFitFiles, RefusesUnusableDataAndKeepsThePreviousResult) {
  const std::string previous = "previous result\n";
  const std::string constantSpeeds = "the data do not excite every parameter";
  const std::vector<Refusal> cases = {
      {"missing second file", [](const std::string& d) { writeConstantSpeedRun(d + "identify1.csv", 100); },
       "fopen "},
      {"header line",
       [](const std::string& d) {
         std::ofstream(d + "identify1.csv") << "q1,q2,q3,q4,q5,q6,t1,t2,t3,t4,t5,t6\n1,2,3,4,5,6,1,2,3,4,5,6\n";
         writeConstantSpeedRun(d + "identify2.csv", 100);
       },
       "identify1.csv line 1: value 1 is not a number"},
      {"eleven values",
       [](const std::string& d) {
         writeConstantSpeedRun(d + "identify1.csv", 100);
         // The second line has 11 values instead of 12.
         std::ofstream(d + "identify2.csv") << "1,2,3,4,5,6,1,2,3,4,5,6\n1,2,3,4,5,6,1,2,3,4,5\n";
       },
       "identify2.csv line 2: 11 values, 12 needed"},
      {"one line",
       [](const std::string& d) {
         // One line cannot be differentiated, so 2 lines are the least accepted.
         writeConstantSpeedRun(d + "identify1.csv", 1);
         writeConstantSpeedRun(d + "identify2.csv", 100);
       },
       "identify1.csv: 1 sample line(s), at least 2 needed"},
      {"40 kept samples",
       [](const std::string& d) {
         // Every joint moves faster than 0.05 rad/s here (joint 1 at least 0.2, joint 2 at least
         // 0.14), so all 22 + 18 = 40 rows are kept, fewer than the 52 parameters.
         writeConstantSpeedRun(d + "identify1.csv", 22);
         writeConstantSpeedRun(d + "identify2.csv", 18);
       },
       "40 samples kept, at least 52 needed"},
      {"joints 3 to 6 at constant speeds",
       [](const std::string& d) {
         // 800 rows are plenty, but with joints 3 to 6 at constant speeds the data still cannot
         // separate every parameter.
         writeConstantSpeedRun(d + "identify1.csv", 400);
         writeConstantSpeedRun(d + "identify2.csv", 400);
       },
       constantSpeeds.c_str()},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh data directory, so no file from the case before leaks into it.
    std::filesystem::remove_all(data());
    std::filesystem::create_directories(data());
    c.prepare(data());
    // Each case runs twice: once with no result file, which must not appear, and once with one
    // holding previous, which must stay unchanged.
    for (const bool existing : {false, true}) {
      std::filesystem::remove(resultFile());
      if (existing) std::ofstream(resultFile()) << previous;
      std::string printed;
      EXPECT_FALSE(fit(printed));
      EXPECT_NE(printed.find(c.message), std::string::npos) << printed.substr(0, 4000);
      EXPECT_EQ(printed.find("calc done!"), std::string::npos);
      if (existing) {
        EXPECT_EQ(slurp(resultFile()), previous);
      } else {
        EXPECT_FALSE(std::filesystem::exists(resultFile()));
      }
      // Only the previous result file, or nothing, may remain in the result directory.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(result()), {}), existing ? 1 : 0)
          << "no temporary file left behind";
    }
  }
}

TEST_F(DynamicsFitFiles, AResultDirectoryThatCannotBeWrittenIsReported) {
  std::mt19937 rng(5);
  const ArmParameters arm = randomArm(rng);
  const Excitation e(rng);
  writeRun("identify1.csv", arm, e, 600, 0.0);
  writeRun("identify2.csv", arm, e, 600, 20.0);
  // The result directory is removed, so writing the result must fail and be reported instead of
  // reporting success.
  std::filesystem::remove_all(result());
  std::string printed;
  EXPECT_FALSE(fit(printed));
  EXPECT_NE(printed.find("can not create " + resultFile()), std::string::npos);
  EXPECT_EQ(printed.find("calc done!"), std::string::npos);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test::dynamics
