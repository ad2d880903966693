// Runs the built kavdump on files that a test writes into a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/kav_seed.h"
#include "tests/support/test_files.h"

class KavdumpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = MakeTempDirectory("kavdump-test");
    ASSERT_FALSE(dir.empty());
    dir_ = dir;
  }
  void TearDown() override {
    for (const ProgramRun& run : runs_) removeRunDirectory(run);
    std::filesystem::remove_all(dir_);
  }

  // Writes bytes as the file name in the test's directory and returns its full path; the bytes
  // also become a seed of the reader's fuzzer (name a file that is broken on purpose *_bad.kav).
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    kav_SaveSeed("kavdump_" + std::filesystem::path(name).stem().string(), bytes);
    const std::string path = (dir_ / name).string();
    WriteFile(path, bytes);
    return path;
  }

  // kavdump with these arguments, in a fresh directory of its own.
  ProgramRun Kavdump(const std::vector<std::string>& args) {
    runs_.push_back(runProgram(KAVDUMP_PATH, args));
    return runs_.back();
  }

  std::filesystem::path dir_;
  std::vector<ProgramRun> runs_;
};
