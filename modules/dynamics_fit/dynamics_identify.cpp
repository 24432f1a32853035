/*
 * Fits the base dynamic parameters by least squares. Both sample files are stacked, and each
 * sample is run through the regressor model. Its entries are looked up by name into a six-row
 * block of W, with the six measured torques in tau. The normal equations WᵀW x = Wᵀtau are solved
 * through an explicit inverse from a partial-pivot LU. The fit is refused when WᵀW is close to
 * singular or x is not finite. evaluateSample writes the model's output into _data_map through
 * pointers taken in the constructor, so get_value reads the last sample evaluated.
 */
#include "modules/dynamics_fit/dynamics_identify.h"

#include <Eigen/Dense>
#include <cstdio>
#include <limits>

#include "modules/dynamics_fit/parameter_names.h"
#include "modules/dynamics_fit/result_file.h"
#include "modules/dynamics_fit/sample_file.h"

namespace zelor::modules::dynamics {

namespace {

// "DG<j><name>" for joint j (rows) and every base parameter (columns).
const std::array<std::array<std::string, kBaseParameterCount>, kJointCount>& columnNames() {
  // Built once, on first use; for example joint 2 and column "XX2" give "DG2XX2".
  static const auto names = [] {
    std::array<std::array<std::string, kBaseParameterCount>, kJointCount> n;
    for (std::size_t j = 0; j < kJointCount; ++j) {
      for (std::size_t c = 0; c < kBaseParameterCount; ++c) {
        n[j][c] = "DG" + std::to_string(j + 1) + kBaseParameterNames[c];
      }
    }
    return n;
  }();
  return names;
}

}  // namespace

DynamicsIdentify::DynamicsIdentify() {
  const auto& names = model_.entryNames();
  // operator[] inserts each entry name with value 0. Pointers to unordered_map elements stay valid
  // across the later inserts, and nothing here erases an element.
  for (std::size_t n = 0; n < kRegressorEntryCount; ++n) slots_[n] = &_data_map[names[n]];
}

float DynamicsIdentify::get_value(const std::string& name) const {
  const auto it = _data_map.find(name);
  // A column name the model never produces reads 0. For example, the model makes friction entries
  // only for their own joint, so "DG1FS2" is absent and its cell of W stays 0.
  return it == _data_map.end() ? 0.0F : it->second;
}

void DynamicsIdentify::evaluateSample(const float* sampleRow) {
  // A sample row holds positions in columns 0 to 5, velocities in 6 to 11 and accelerations in 12
  // to 17; the torques in 18 to 23 are read below.
  model_.evaluate(sampleRow, sampleRow + 6, sampleRow + 12, scratch_);
  for (std::size_t n = 0; n < kRegressorEntryCount; ++n) *slots_[n] = scratch_[n];
}

std::optional<Eigen::MatrixXf> DynamicsIdentify::ReadData(const std::string& path) {
  return readSampleFile(path);
}

std::optional<Eigen::VectorXf> DynamicsIdentify::caculateMatrix(const std::string& first,
                                                                 const std::string& second,
                                                                 const std::string& result) {
  const auto a = ReadData(first);
  if (!a) return std::nullopt;
  const auto b = ReadData(second);
  if (!b) return std::nullopt;
  const Eigen::Index n = a->rows() + b->rows();
  // The check counts samples, not rows: 52 samples already give 312 rows of W.
  if (n < static_cast<Eigen::Index>(kBaseParameterCount)) {
    std::printf("identify: %ld samples kept, at least %zu needed; no fit\n", static_cast<long>(n),
                kBaseParameterCount);
    return std::nullopt;
  }
  // Row-major so that each sample fills a contiguous block of W.
  Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> samples(n, a->cols());
  // The first file's samples go above the second's.
  samples << *a, *b;

  const auto& names = columnNames();
  Eigen::MatrixXf w(6 * n, static_cast<Eigen::Index>(kBaseParameterCount));
  Eigen::VectorXf tau(6 * n);
  for (Eigen::Index s = 0; s < n; ++s) {
    evaluateSample(samples.row(s).data());
    for (std::size_t j = 0; j < kJointCount; ++j) {
      // Sample s and joint j fill row 6s+j; for example sample 2, j = 2 gives row 14.
      const Eigen::Index row = 6 * s + static_cast<Eigen::Index>(j);
      for (std::size_t c = 0; c < kBaseParameterCount; ++c) {
        w(row, static_cast<Eigen::Index>(c)) = get_value(names[j][c]);
      }
      tau(row) = samples(s, 18 + static_cast<Eigen::Index>(j));
    }
    // Counts down from n to 1.
    std::printf("... ... still = %u\n", static_cast<unsigned>(n - s));
  }

  const Eigen::MatrixXf normal = w.transpose() * w;
  std::puts(">>>>>>>>>111111111111 Identify Cal Done<<<<<<<<<<");
  const Eigen::PartialPivLU<Eigen::MatrixXf> lu(normal);
  const float rcond = lu.rcond();
  // The negated test also refuses a NaN rcond, for which every comparison is false.
  if (!(rcond >= std::numeric_limits<float>::epsilon())) {
    std::printf("identify: the data do not excite every parameter (reciprocal condition %g); no fit\n",
                static_cast<double>(rcond));
    return std::nullopt;
  }
  // The inverse is taken by solving against the identity with the same LU.
  const Eigen::MatrixXf inverse = lu.solve(Eigen::MatrixXf::Identity(normal.rows(), normal.cols()));
  std::puts(">>>>>>>>>2222222222 Identify Cal Done<<<<<<<<<<");
  Eigen::MatrixXf bMatrix(inverse.rows(), w.rows());
  // noalias lets Eigen write the product straight into bMatrix, which neither operand overlaps.
  bMatrix.noalias() = inverse * w.transpose();
  std::puts(">>>>>>>>>3333333333 Identify Cal Done<<<<<<<<<<");
  Eigen::VectorXf x = bMatrix * tau;
  std::puts(">>>>>>>>>4444444444444 Identify Cal Done<<<<<<<<<<");
  if (!x.allFinite()) {
    std::printf("identify: the fit gave values that are not finite; no fit\n");
    return std::nullopt;
  }
  // The result is written only after the finiteness check; a failed write returns nothing even
  // though x was computed.
  if (!writeResultFile(result, x)) return std::nullopt;
  return x;
}

bool DynamicsIdentify::caculateDynamicParams(const std::string& dataDir, const std::string& resultDir) {
  // The names are appended to the directories as they are, so both must end with "/".
  const auto x = caculateMatrix(dataDir + "identify1.csv", dataDir + "identify2.csv",
                                resultDir + "dynamics_params.csv");
  if (!x) return false;
  // The carriage return without a line end needs the flush to appear.
  std::printf("calc done!\r");
  std::fflush(stdout);
  return true;
}

}  // namespace zelor::modules::dynamics
