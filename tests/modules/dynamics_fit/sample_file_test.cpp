/*
 * Checks how ReadData turns a file of joint positions and torques into sample rows. sampleLines
 * writes each line as six positions followed by torques 1 to 6. expectedRows recomputes the rows
 * in double precision: velocities and accelerations by central differences with one-sided ends,
 * only rows where every joint moves faster than 0.05 rad/s, and joints 2 and 4 shifted by a
 * quarter turn. The tests compare ReadData's 24-column matrix against these rows, trace a
 * three-line file by hand, and check that a symbolic link and a FIFO are refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "modules/dynamics_fit/dynamics_identify.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test::dynamics {
namespace ZELOR_TEST_UNIT {

using zelor::modules::dynamics::DynamicsIdentify;

// Subtracted from the positions of joints 2 and 4 (columns 1 and 3) in the expected rows.
constexpr float kQuarterTurn = 1.5707964F;

// Positions of every joint per line, and torques 1..6 after them.
std::string sampleLines(const std::vector<std::array<float, 6>>& q, const std::string& padding = "") {
  std::string text;
  char buf[64];
  for (const auto& row : q) {
    for (float v : row) {
      // %.9g gives enough significant digits for each float to read back as the same value.
      std::snprintf(buf, sizeof buf, "%.9g,", static_cast<double>(v));
      text += buf;
    }
    // The padding follows the torques, which makes lines long without changing any value read.
    text += "1,2,3,4,5,6" + padding + "\n";
  }
  return text;
}

// The expected kept rows, from the documented differences in double.
std::vector<std::array<double, 18>> expectedRows(const std::vector<std::array<float, 6>>& q) {
  const std::size_t n = q.size();
  // The first and last rows use a one-sided difference over one 0.02 s step; the others use a
  // central difference over two steps, 0.04 s. At least two rows are needed.
  auto diff = [n](const std::vector<std::array<double, 6>>& x) {
    std::vector<std::array<double, 6>> d(n);
    for (int c = 0; c < 6; ++c) {
      d[0][c] = (x[1][c] - x[0][c]) / 0.02;
      for (std::size_t i = 1; i + 1 < n; ++i) d[i][c] = (x[i + 1][c] - x[i - 1][c]) / 0.04;
      d[n - 1][c] = (x[n - 1][c] - x[n - 2][c]) / 0.02;
    }
    return d;
  };
  std::vector<std::array<double, 6>> pos(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 6; ++c) pos[i][c] = q[i][c];
  }
  const auto vel = diff(pos);
  // Accelerations are differences of the differenced velocities, with the same end rules.
  const auto acc = diff(vel);
  std::vector<std::array<double, 18>> rows;
  for (std::size_t i = 0; i < n; ++i) {
    bool moving = true;
    // A row is kept only if all six velocities exceed 0.05 rad/s in magnitude.
    for (double v : vel[i]) moving = moving && std::abs(v) > 0.05;
    if (!moving) continue;
    std::array<double, 18> r{};
    for (int c = 0; c < 6; ++c) {
      r[c] = pos[i][c] - ((c == 1 || c == 3) ? kQuarterTurn : 0.0);
      r[6 + c] = vel[i][c];
      r[12 + c] = acc[i][c];
    }
    rows.push_back(r);
  }
  return rows;
}

// Builds one row of six positions per line, with q(i, j) giving joint j on line i.
std::vector<std::array<float, 6>> positions(int lines, const std::function<float(int, int)>& q) {
  std::vector<std::array<float, 6>> rows(lines);
  for (int i = 0; i < lines; ++i) {
    for (int j = 0; j < 6; ++j) rows[i][j] = q(i, j);
  }
  return rows;
}

struct ReadCase {
  const char* name;
  std::vector<std::array<float, 6>> q;
  std::string padding;
  std::size_t keptRows;
};

TEST(SampleFile, KeepsDifferentiatedRowsOfMovingJoints) {
  // Every joint follows q = t² with t = 0.02·(first + i), so square(50) starts at t = 1.0.
  auto square = [](int first) {
    return [first](int i, int) {
      const float t = 0.02F * static_cast<float>(first + i);
      return t * t;
    };
  };
  std::string longPadding;
  while (longPadding.size() < 3000) longPadding += ",0.000000000";
  // A joint at 0.04 rad/s is under the 0.05 threshold, so all six lines are dropped; at 0.06 rad/s
  // all six are kept.
  const std::vector<ReadCase> cases = {
      // t = 0 and 0.02: velocities 0.02 and 0.04 are too slow; the last row keeps its one-sided difference.
      {"q = t^2 from t = 0", positions(10, square(0)), "", 8},
      {"three lines, t^2 from t = 1", positions(3, square(50)), "", 3},
      {"one joint at 0.04 rad/s", positions(6, [](int i, int j) { return (j == 2 ? 0.04F : 0.06F) * 0.02F * i; }),
       "", 0},
      {"every joint at 0.06 rad/s", positions(6, [](int i, int) { return 0.06F * 0.02F * i; }), "", 6},
      {"lines of 3000 bytes", positions(5, square(50)), longPadding, 5},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path() + "/identify1.csv";
    // The temporary stream is flushed and closed at the end of this statement, before ReadData
    // opens the file.
    std::ofstream(path) << sampleLines(c.q, c.padding);
    DynamicsIdentify fit;
    const auto m = fit.ReadData(path);
    ASSERT_TRUE(m.has_value());
    const auto expected = expectedRows(c.q);
    ASSERT_EQ(static_cast<std::size_t>(m->rows()), c.keptRows);
    ASSERT_EQ(expected.size(), c.keptRows);
    // 18 derived columns plus the six torques.
    ASSERT_EQ(m->cols(), 24);
    for (std::size_t r = 0; r < c.keptRows; ++r) {
      for (int col = 0; col < 18; ++col) {
        const double want = expected[r][col];
        // Single precision: differences of positions near a quarter turn carry its rounding.
        const double tolerance = col < 6 ? 1e-6 : (col < 12 ? 1e-4 : 5e-3) + 1e-3 * std::abs(want);
        EXPECT_NEAR((*m)(static_cast<Eigen::Index>(r), col), want, tolerance)
            << "row " << r << " column " << col;
      }
      // The torques pass through unchanged as 1 to 6.
      for (int j = 0; j < 6; ++j) EXPECT_EQ((*m)(static_cast<Eigen::Index>(r), 18 + j), j + 1.0F);
    }
  }
}

TEST(SampleFile, ThreeLinesUseCentralDifferencesOnlyInTheMiddle) {
  TempDir dir;
  const std::string path = dir.path() + "/identify1.csv";
  // q = t^2 at t = 1.00, 1.02, 1.04: one-sided velocities 2.02 and 2.06, central 2.04.
  std::ofstream(path) << sampleLines(positions(3, [](int i, int) {
    const float t = 1.0F + 0.02F * i;
    return t * t;
  }));
  // All three rows are kept because each velocity is about 2 rad/s, far above 0.05.
  const auto m = DynamicsIdentify().ReadData(path);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->rows(), 3);
  EXPECT_NEAR((*m)(0, 6), 2.02F, 2e-4F);
  EXPECT_NEAR((*m)(1, 6), 2.04F, 2e-4F);
  EXPECT_NEAR((*m)(2, 6), 2.06F, 2e-4F);
  EXPECT_NEAR((*m)(1, 12), 1.0F, 1e-2F);  // (2.06 - 2.02) / 0.04
  // Joint 2 is shifted: 1.02² = 1.0404, minus the quarter turn.
  EXPECT_NEAR((*m)(1, 1), 1.0404F - kQuarterTurn, 1e-6F);
  EXPECT_NEAR((*m)(1, 0), 1.0404F, 1e-6F);
}

// A FIFO would hold the fit until a writer came; a link may lead to any file.
TEST(SampleFile, OnlyARegularFileIsRead) {
  TempDir dir;
  const std::string samples = dir.path() + "/samples.csv";
  std::ofstream(samples) << sampleLines(positions(3, [](int i, int) { return 1.0F + 0.02F * static_cast<float>(i); }));
  // The same content read through its own regular path succeeds, so the refusals below come from
  // the file's type alone.
  ASSERT_TRUE(DynamicsIdentify().ReadData(samples).has_value());

  const std::string link = dir.path() + "/identify1.csv";
  ASSERT_EQ(symlink(samples.c_str(), link.c_str()), 0);
  // Refused even though the link points to a readable regular file.
  EXPECT_FALSE(DynamicsIdentify().ReadData(link).has_value());

  const std::string fifo = dir.path() + "/identify2.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO has no writer here, and opening it for reading would wait for one, so getting a result
  // at all shows the reader never opened it.
  EXPECT_FALSE(DynamicsIdentify().ReadData(fifo).has_value());
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test::dynamics
