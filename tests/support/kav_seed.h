// Lets any test hand the results files it writes to the reader's fuzzer as seeds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

// When TAVRIN_SEED_DIR names a directory, stores bytes there as the file `name`. Test names make
// good seed names: keep them unique across the suite.
inline void kav_SaveSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("TAVRIN_SEED_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  WriteFile(std::string(dir) + "/" + name + ".kav", bytes);
}

// The same for a file a test left on disk (for example a program's "tavrin.kav").
inline void kav_SaveSeedFile(const std::string& name, const std::string& path) {
  bool exists = false;
  const std::string bytes = ReadFile(path, &exists);
  if (!exists) return;
  kav_SaveSeed(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
