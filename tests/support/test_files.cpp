// Temporary directories and whole files for the tests.
#include "tests/support/test_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

std::string MakeTempDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp overwrites the six X's in pattern's own buffer, so on success pattern already holds
  // the new directory's name.
  if (mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

std::string ReadFile(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  if (exists != nullptr) {
    *exists = static_cast<bool>(in);
  }
  // A failed open yields no characters, so a missing file and an empty one both give an empty
  // string; only *exists tells them apart.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

void WriteFile(const std::string& path, const std::string& text) {
  // The default mode truncates old content, and the temporary stream is flushed and closed when
  // this statement ends.
  std::ofstream(path, std::ios::binary) << text;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  // The explicit length keeps zero bytes in the data.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> SortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so sorting makes results comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeDeviceNode(const std::string& path, unsigned major, unsigned minor) {
  if (geteuid() != 0) return "making a device node in the test's own directory needs the superuser";
  // The process's umask still clears bits from 0666.
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
    return std::string("cannot make a device node in the test's own directory: ") + std::strerror(errno);
  }
  return {};
}
