// Temporary directories and whole files, as every area's tests make, read, write and list them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory in the system's temporary directory, named prefix-XXXXXX; empty when none
// could be made.
std::string MakeTempDirectory(const std::string& prefix);

// The bytes of the file at path, empty when it cannot be opened; *exists, when given, tells
// whether it could.
std::string ReadFile(const std::string& path, bool* exists = nullptr);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Makes the file at path hold exactly these bytes.
void WriteFile(const std::string& path, const std::string& text);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The names in a directory, sorted.
std::vector<std::string> SortedEntries(const std::string& dir);

// Makes a character device node at path that stands for the system's device major:minor (1:3
// the null device, 1:7 the full one), so that a test needs neither to write to, nor to link to,
// nor to risk removing the machine's own. Empty when made, else why not, for a skipped test:
// only the superuser may make one.
std::string MakeDeviceNode(const std::string& path, unsigned major, unsigned minor);
