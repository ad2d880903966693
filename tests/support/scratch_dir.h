// Runs a test inside a fresh temporary working directory, since the results and scratch
// files are named relative to it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

class InScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    const std::string dir = MakeTempDirectory("tavrin-scratch");
    ASSERT_FALSE(dir.empty());
    dir_ = dir;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // The names in the working directory, sorted, to show what was left behind.
  static std::vector<std::string> Entries() { return SortedEntries("."); }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
};
