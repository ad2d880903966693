// The test's own stepping of the model, against which every profile's file is compared.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/rt_model.h"
#include "driver/run_loop.h"
#include "model/model.h"
#include "tests/profiles/profile_run.h"

namespace {

template <typename T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Looking at each step's outputs on the side must leave the run exactly as the one-step
// function alone takes it.
TEST(ReferenceRun, RecordingTheStepsLeavesTheRunUndisturbed) {
  const std::vector<StepRecord> steps = driveModel(kDefaultStopTime, 351);
  ASSERT_EQ(steps.size(), 351u);
  EXPECT_EQ(steps.front().time, 0.0);
  EXPECT_EQ(steps.back().time, kDefaultStopTime);
  const ContStates recordedStates = contStates;
  const BlockSignals recordedSignals = blockSignals;
  const ModelWork recordedWork = modelWork;
  const double recordedTime = rtModel.time[0];

  runState = RunState{};
  RtModel* m = rt_RegisterModel();
  rt_InitModelSizes();
  ModelStart();
  for (size_t i = 0; i < steps.size(); ++i) {
    rt_RunStep(m);
  }
  EXPECT_TRUE(sameBytes(contStates, recordedStates));
  EXPECT_TRUE(sameBytes(blockSignals, recordedSignals));
  EXPECT_TRUE(sameBytes(modelWork, recordedWork));
  EXPECT_EQ(rtModel.time[0], recordedTime);
}

}  // namespace
