// Builds expected file bytes field by field, independently of the encoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ByteBuilder {
  std::vector<uint8_t> bytes;

  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  void I32(int32_t v) { Raw(&v, sizeof v); }
  void U32(uint32_t v) { Raw(&v, sizeof v); }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void PadTo8() { Zeros((8 - bytes.size() % 8) % 8); }
  // A data element in whichever form its size calls for.
  void Element(int32_t type, const void* data, uint32_t size) {
    if (size <= 4) {
      U32(static_cast<uint32_t>(type) | (size << 16));
      Raw(data, size);
      Zeros(4 - size);
      return;
    }
    I32(type);
    I32(static_cast<int32_t>(size));
    Raw(data, size);
    PadTo8();
  }
  void Name(const std::string& name) {
    Element(1, name.data(), static_cast<uint32_t>(name.size()));
  }
  void Flags(uint32_t first) {
    const uint32_t words[2] = {first, 0};
    Element(6, words, sizeof words);
  }
  void Dims(std::initializer_list<int32_t> dims) {
    std::vector<int32_t> d(dims);
    Element(5, d.data(), static_cast<uint32_t>(d.size() * 4));
  }
  // Starts a matrix element; Close fills in its byte count.
  size_t Open() {
    I32(14);
    I32(0);
    return bytes.size();
  }
  void Close(size_t start) {
    const int32_t count = static_cast<int32_t>(bytes.size() - start);
    std::memcpy(&bytes[start - 4], &count, sizeof count);
  }
};
