// Shared helpers of the logging tests: fixtures that check that every test gives back what it
// took from the allocation seam, and reading elements out of a buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logging/log_alloc.h"
#include "logging/log_info.h"
#include "logging/log_var.h"
#include "tests/support/log_configuration.h"

namespace logtest {

// Every test must give back exactly what it took from the seam: a fixture releases what it
// made before this TearDown counts.
class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_AllocFailNth(0);
    liveAtStart_ = rt_AllocLiveCount();
  }
  void TearDown() override {
    rt_AllocFailNth(0);
    EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
  }

  int64_t liveAtStart_ = 0;
};

// A configuration whose set exists, as during a start, so that registered variables have a
// chain to join.
class LoggingTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    info_ = TimeOnlyLogInfo();
    info_.timeName = "";
    info_.logVarSet = &set_;
    set_ = LogVarSet{};
  }
  void TearDown() override {
    rt_ReleaseLogVars(set_.logVarList);
    set_.logVarList = nullptr;
    LeakCheckedTest::TearDown();
  }

  // A one-column double variable with the common defaults, unregistered.
  LogVar* NewScalar(double finalTime, double stepSize, int32_t rowLimit, int32_t decimation,
                    int32_t typeId = kTypeDouble, const DataTypeConvert* convert = nullptr) {
    const int32_t dims[1] = {1};
    LogVar* var = rt_NewLogVar(&info_, finalTime, stepSize, &error_, "sig", typeId, convert, 0,
                               0, 1, 1, dims, rowLimit, decimation, stepSize, 1);
    return var;
  }

  LogInfo info_{};
  LogVarSet set_{};
  const char* error_ = nullptr;
};

template <typename T>
T ElementAt(const void* buffer, size_t index) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(buffer) + index * sizeof(T), sizeof(T));
  return value;
}

}  // namespace logtest
