// Lets any test hand the results files it writes to the reader's fuzzer as seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// When TAVRIN_SEED_DIR names a directory, stores bytes there as the file `name`. Test names make
// good seed names: keep them unique across the suite.
inline void kav_SaveSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("TAVRIN_SEED_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::ofstream out(std::string(dir) + "/" + name + ".kav", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same for a file a test left on disk (for example a program's "tavrin.kav").
inline void kav_SaveSeedFile(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kav_SaveSeed(name, bytes);
}
