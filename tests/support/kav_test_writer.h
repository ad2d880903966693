// A small writer of results-file bytes, in either byte order: the files the reader's and
// kavdump's tests read, and the bytes the encoder's tests expect. It is kept apart from the
// program's encoder on purpose: it builds every element from the format alone.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace kavtest {

// A matrix element to write. Numeric data is given in this machine's byte order.
struct TestMatrix {
  uint32_t flags = 0;
  std::vector<int32_t> dims;
  std::string name;
  int32_t dataType = 0;
  size_t width = 0;
  std::vector<uint8_t> real;
  std::vector<uint8_t> imag;
  int32_t fieldNameLength = 64;
  std::vector<std::string> fieldNames;
  std::vector<TestMatrix> fields;  // element 0's fields in order, then element 1's, ...
};

// The bytes of values, or of size bytes at data, in this machine's order.
inline std::vector<uint8_t> Bytes(const void* data, size_t size) {
  std::vector<uint8_t> out(size);
  if (size != 0) std::memcpy(out.data(), data, size);
  return out;
}
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
  return Bytes(values.data(), values.size() * sizeof(T));
}

template <typename T>
TestMatrix Numeric(const std::string& name, uint32_t flags, int32_t dataType,
             std::vector<int32_t> dims, const std::vector<T>& values) {
  TestMatrix s;
  s.flags = flags;
  s.dims = std::move(dims);
  s.name = name;
  s.dataType = dataType;
  s.width = sizeof(T);
  s.real = Bytes(values);
  return s;
}

TestMatrix Doubles(const std::string& name, std::vector<int32_t> dims, const std::vector<double>& values);
// A 1 x n character item (0 x 0 when the text is empty), bytes widened as signed.
TestMatrix Chars(const std::string& name, const std::string& text);
TestMatrix Struct(const std::string& name, std::vector<int32_t> dims,
            std::vector<std::string> fieldNames, std::vector<TestMatrix> fields);

// The 128-byte header.
std::vector<uint8_t> Header(bool bigEndian = false);
// One data element: normal form above 4 bytes, small form otherwise. data is in file order.
std::vector<uint8_t> Element(int32_t type, const std::vector<uint8_t>& data, bool bigEndian);
// One complete matrix element, tag included.
std::vector<uint8_t> Matrix(const TestMatrix& def, bool bigEndian = false);
// Header and matrices.
std::vector<uint8_t> File(const std::vector<TestMatrix>& variables, bool bigEndian = false);

// The file of a default run: "rt_tout", 351 x 1 doubles 0, 0.2, ..., 70.
std::vector<double> DefaultTimes();
std::vector<uint8_t> DefaultRunFile();

// That file's layout word by word, as documented: the matrix tag of rt_tout, its flags,
// dimensions and name tags, and the tag of its data. The name's bytes "rt_tout\0" stand at
// offsets 176 to 183, the data from 192 on.
struct FileWord {
  size_t offset;
  uint32_t value;
};
inline constexpr FileWord kDefaultRunWords[] = {
    {128, 14}, {132, 2864}, {136, 6}, {140, 8}, {144, 6},  {148, 0},  {152, 5},
    {156, 8},  {160, 351},  {164, 1}, {168, 1}, {172, 7}, {184, 9}, {188, 2808}};

// Variables of every class and kind this system writes: all numeric classes, logical, complex,
// characters, an empty matrix, 3-D samples, and structs with every optional field.
std::vector<TestMatrix> RichVariables();

void PutWord(std::vector<uint8_t>* out, uint32_t value, bool bigEndian);

}  // namespace kavtest
