/*
 * Gives dynamics-stage tests the known arm model, a DynamicsStageState held from SetUp until
 * TearDown, a settled stage with an emptied log capture, and logCount, which counts log lines that
 * match exactly.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/algs/Dynamics/idm_fixture.h"
#include "tests/algs/support/core_standin.h"
#include "tests/algs/support/dynamics_drive.h"

// The dynamics stage on the known arm model, its log callback caught.
class DynamicsStage : public IdmFixture {
 protected:
  void SetUp() override {
    IdmFixture::SetUp();
    saved_ = std::make_unique<zelor::test::DynamicsStageState>();
    zelor::test::SettleDynamicsStage();
    // Cleared after settling, so that lines logged while settling never count in a test.
    core.logs.clear();
  }
  void TearDown() override {
    // Released before the base fixture restores the model settings.
    saved_.reset();
    IdmFixture::TearDown();
  }

  int logCount(const std::string& line) const {
    int n = 0;
    for (const std::string& l : core.logs) n += l == line ? 1 : 0;
    return n;
  }

  zelor::test::CoreStandIn core;

 private:
  std::unique_ptr<zelor::test::DynamicsStageState> saved_;
};
