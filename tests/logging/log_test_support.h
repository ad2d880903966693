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

inline constexpr int32_t kOneColumn[1] = {1};

// rt_NewLogVar's settings by name, so that a test that makes a variable by hand says which
// number is which and sets only what it is about. The defaults: one double, every step of a
// 70 s run at 0.2 s, at most 1000 rows, registered.
struct LogVarSettings {
  double finalTime = 70.0;
  double stepSize = 0.2;
  const char* name = "v";
  int32_t dataTypeId = kTypeDouble;
  const DataTypeConvert* convert = nullptr;
  int32_t isComplex = 0;
  int32_t isFramed = 0;
  int32_t nCols = 1;
  int32_t dimCount = 1;
  const int32_t* dimensions = kOneColumn;
  int32_t rowLimit = 1000;
  int32_t decimation = 1;
  double sampleTime = 0.2;
  int32_t registerVar = 1;
};

inline LogVar* NewLogVar(LogInfo* info, const char** errorSlot, const LogVarSettings& s) {
  return rt_NewLogVar(info, s.finalTime, s.stepSize, errorSlot, s.name, s.dataTypeId, s.convert,
                      s.isComplex, s.isFramed, s.nCols, s.dimCount, s.dimensions, s.rowLimit,
                      s.decimation, s.sampleTime, s.registerVar);
}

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

  // A variable of this configuration, its error in error_.
  LogVar* NewVar(const LogVarSettings& settings) { return NewLogVar(&info_, &error_, settings); }

  // A one-column variable named "sig", sampled at its step.
  LogVar* NewScalar(double finalTime, double stepSize, int32_t rowLimit, int32_t decimation,
                    int32_t typeId = kTypeDouble, const DataTypeConvert* convert = nullptr) {
    LogVarSettings s;
    s.finalTime = finalTime;
    s.stepSize = stepSize;
    s.name = "sig";
    s.dataTypeId = typeId;
    s.convert = convert;
    s.rowLimit = rowLimit;
    s.decimation = decimation;
    s.sampleTime = stepSize;
    return NewVar(s);
  }

  LogInfo info_{};
  LogVarSet set_{};
  const char* error_ = nullptr;
};

// A test run twice: once with the n-th allocation failing alone, once with it and every one
// after it failing, which the clean-up after a first failure meets too.
template <typename Fixture>
class AllocationSweep : public Fixture, public ::testing::WithParamInterface<bool> {
 protected:
  static void ArmFailure(int64_t n) {
    if (GetParam()) {
      rt_AllocFailFrom(n);
    } else {
      rt_AllocFailNth(n);
    }
  }
};

inline std::string SweepName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "FromThenOn" : "Once";
}

// text as a death test's regular expression that matches it alone.
inline std::string EscapeForRegex(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) {
      out += '\\';
    }
    out += ch;
  }
  return out;
}

template <typename T>
T ElementAt(const void* buffer, size_t index) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(buffer) + index * sizeof(T), sizeof(T));
  return value;
}

}  // namespace logtest
