// The test writer of results files: every element built from the format alone, in either
// byte order.
#include "tests/support/kav_test_writer.h"

namespace kavtest {

namespace {

constexpr size_t kAlign = 8;
constexpr size_t kSmallMax = 4;
constexpr int32_t kDefaultRows = 351;
constexpr double kStep = 0.2;

bool HostBig() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// Values given in this machine's order, put into the file's order.
std::vector<uint8_t> ToFileOrder(std::vector<uint8_t> bytes, size_t width, bool bigEndian) {
  // Nothing moves when both orders agree. The width test also skips the default width of 0, with
  // which the loop would not advance.
  if (bigEndian != HostBig() && width > 1) {
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
      for (size_t a = i, b = i + width - 1; a < b; ++a, --b) std::swap(bytes[a], bytes[b]);
    }
  }
  return bytes;
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& more) {
  out->insert(out->end(), more.begin(), more.end());
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words, bool bigEndian) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) PutWord(&out, w, bigEndian);
  return out;
}

}  // namespace

// Shifts pick the bytes by value, so this machine's order plays no part: 351 (0x15F) gives 5F 01
// 00 00 in little endian and 00 00 01 5F in big endian.
void PutWord(std::vector<uint8_t>* out, uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out->push_back(static_cast<uint8_t>(value >> shift));
  }
}

TestMatrix Doubles(const std::string& name, std::vector<int32_t> dims, const std::vector<double>& values) {
  return Numeric<double>(name, 6, 9, std::move(dims), values);
}

TestMatrix Chars(const std::string& name, const std::string& text) {
  std::vector<uint16_t> codes;
  // Going through int8_t fixes the sign whatever plain char does here: byte 0xE9 becomes -23 and
  // is stored as 0xFFE9.
  for (char c : text) codes.push_back(static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(c))));
  const int32_t len = static_cast<int32_t>(text.size());
  return Numeric<uint16_t>(name, 4, 4, {len > 0 ? 1 : 0, len}, codes);
}

TestMatrix Struct(const std::string& name, std::vector<int32_t> dims, std::vector<std::string> fieldNames,
            std::vector<TestMatrix> fields) {
  TestMatrix s;
  s.flags = 2;
  s.dims = std::move(dims);
  s.name = name;
  s.fieldNames = std::move(fieldNames);
  s.fields = std::move(fields);
  return s;
}

std::vector<uint8_t> Header(bool bigEndian) {
  std::string text = "KAVREN 5.0 KAV-file";
  text.resize(124, ' ');
  std::vector<uint8_t> out(text.begin(), text.end());
  // The last four bytes are two pairs, each reversed between the two byte orders; with the 124
  // bytes of text they make 128.
  if (bigEndian) {
    Append(&out, {0x01, 0x00, 'M', 'I'});
  } else {
    Append(&out, {0x00, 0x01, 'I', 'M'});
  }
  return out;
}

std::vector<uint8_t> Element(int32_t type, const std::vector<uint8_t>& data, bool bigEndian) {
  std::vector<uint8_t> out;
  if (data.size() <= kSmallMax) {
    // Small form packs type and byte count into one word and leaves the second for the data: type
    // 5 with 4 bytes gives 0x00040005. Empty data takes this path too and yields 8 bytes with a
    // count of 0.
    PutWord(&out, static_cast<uint32_t>(type) | (static_cast<uint32_t>(data.size()) << 16), bigEndian);
    Append(&out, data);
    out.resize(kAlign, 0);
    return out;
  }
  PutWord(&out, static_cast<uint32_t>(type), bigEndian);
  PutWord(&out, static_cast<uint32_t>(data.size()), bigEndian);
  Append(&out, data);
  // The tag keeps the unpadded count; only the element is filled up to a multiple of 8. A 7-byte
  // name makes 15 bytes with its tag, and 22 / 8 * 8 brings that to 16.
  out.resize((out.size() + kAlign - 1) / kAlign * kAlign, 0);
  return out;
}

// Builds the content before the tag, since the tag holds its size, and calls itself for struct
// fields. The order is fixed: flags, dimensions, name, then either field names and fields or the
// data.
std::vector<uint8_t> Matrix(const TestMatrix& def, bool bigEndian) {
  std::vector<uint8_t> content;
  Append(&content, Element(6, Words({def.flags, 0}, bigEndian), bigEndian));
  std::vector<uint32_t> dims(def.dims.begin(), def.dims.end());
  Append(&content, Element(5, Words(dims, bigEndian), bigEndian));
  Append(&content, Element(1, std::vector<uint8_t>(def.name.begin(), def.name.end()), bigEndian));
  // The low byte alone picks the branch, so bits above it, such as 512 and 2048, do not affect it.
  if ((def.flags & 0xFF) == 2) {
    Append(&content, Element(5, Words({static_cast<uint32_t>(def.fieldNameLength)}, bigEndian), bigEndian));
    std::vector<uint8_t> names;
    for (const std::string& n : def.fieldNames) {
      std::vector<uint8_t> slot(static_cast<size_t>(def.fieldNameLength), 0);
      // A name longer than its slot is cut; a shorter one keeps the zeros after it, so the slots
      // stay equal in length.
      std::memcpy(slot.data(), n.data(), std::min(n.size(), slot.size()));
      Append(&names, slot);
    }
    Append(&content, Element(1, names, bigEndian));
    for (const TestMatrix& field : def.fields) Append(&content, Matrix(field, bigEndian));
  } else {
    Append(&content, Element(def.dataType, ToFileOrder(def.real, def.width, bigEndian), bigEndian));
    // The flag alone decides: an imag given without it is not written.
    if ((def.flags & 2048) != 0) {
      Append(&content, Element(def.dataType, ToFileOrder(def.imag, def.width, bigEndian), bigEndian));
    }
  }
  std::vector<uint8_t> out;
  PutWord(&out, 14, bigEndian);
  // The count leaves out the tag's own 8 bytes. For the default run it is 16 + 16 + 16 + 2816 =
  // 2864.
  PutWord(&out, static_cast<uint32_t>(content.size()), bigEndian);
  Append(&out, content);
  return out;
}

std::vector<uint8_t> File(const std::vector<TestMatrix>& variables, bool bigEndian) {
  std::vector<uint8_t> out = Header(bigEndian);
  for (const TestMatrix& v : variables) Append(&out, Matrix(v, bigEndian));
  return out;
}

std::vector<double> DefaultTimes() {
  std::vector<double> times;
  // Each time is a product, not a running sum, so rounding errors do not build up over the rows.
  for (int32_t k = 0; k < kDefaultRows; ++k) times.push_back(k * kStep);
  return times;
}

std::vector<uint8_t> DefaultRunFile() {
  return File({Doubles("rt_tout", {kDefaultRows, 1}, DefaultTimes())});
}

std::vector<TestMatrix> RichVariables() {
  constexpr uint32_t kLogicalUint8 = 9 | 512;
  constexpr uint32_t kLogicalDouble = 6 | 512;
  constexpr uint32_t kComplexDouble = 6 | 2048;
  std::vector<TestMatrix> v;
  v.push_back(Numeric<float>("v_single", 7, 7, {1, 1}, {1.5f}));
  v.push_back(Numeric<int8_t>("v_int8", 8, 1, {1, 5}, {-128, -1, 0, 1, 127}));
  v.push_back(Numeric<uint8_t>("v_uint8", 9, 2, {1, 3}, {0, 7, 255}));
  v.push_back(Numeric<int16_t>("v_int16", 10, 3, {3, 1}, {-32768, 2, 32767}));
  v.push_back(Numeric<uint16_t>("v_uint16", 11, 4, {1, 2}, {1, 65535}));
  v.push_back(Numeric<int32_t>("v_int32", 12, 5, {1, 1}, {-2147483647 - 1}));
  v.push_back(Numeric<uint32_t>("v_uint32", 13, 6, {2, 1}, {4294967295u, 3}));
  v.push_back(Numeric<int64_t>("v_int64", 14, 12, {2, 1}, {INT64_MIN, INT64_MAX}));
  v.push_back(Numeric<uint64_t>("v_uint64", 15, 13, {1, 1}, {UINT64_MAX}));
  v.push_back(Numeric<uint8_t>("v_bool", kLogicalUint8, 2, {3, 1}, {1, 0, 1}));
  TestMatrix cplx = Doubles("v_cplx", {2, 1}, {1.0, -2.5});
  // Doubles fills only the real part, so the flag that makes Matrix write imag is set here, along
  // with two imaginary values to match the dimensions.
  cplx.flags = kComplexDouble;
  cplx.imag = Bytes(std::vector<double>{0.5, -0.0});
  v.push_back(cplx);
  v.push_back(Doubles("v_empty", {0, 0}, {}));

  const std::vector<double> time = {0.0, 0.2, 0.4, 0.6};
  std::vector<double> samples;
  for (int i = 0; i < 16; ++i) samples.push_back(i * 0.5);
  // Ten fields under five names make two elements, the first five fields belonging to element 0.
  // The values of element 1 are 2 x 2 x 4, hence the 16 samples.
  TestMatrix signals = Struct(
      "signals", {1, 2}, {"values", "dimensions", "label", "title", "plotStyle"},
      {Doubles("values", {4, 1}, {1, 2, 3, 4}), Doubles("dimensions", {1, 1}, {1}), Chars("label", "x1"),
       Chars("title", "A"), Doubles("plotStyle", {1, 1}, {0}),
       Doubles("values", {2, 2, 4}, samples), Doubles("dimensions", {1, 2}, {2, 2}), Chars("label", ""),
       Chars("title", "B"), Doubles("plotStyle", {2, 2, 1}, {0, 1, 0, 1})});
  v.push_back(Struct("rt_sigs", {1, 1}, {"time", "signals", "blockName"},
                     {Doubles("time", {4, 1}, time), signals, Chars("blockName", "tavrin/Scope")}));

  TestMatrix inRef = Doubles("inReferencedModel", {1, 1}, {1});
  inRef.flags = kLogicalDouble;
  TestMatrix blockSignals = Struct(
      "signals", {1, 1}, {"values", "dimensions", "label", "blockName", "inReferencedModel"},
      {Numeric<int16_t>("values", 10, 3, {4, 2}, {1, 2, 3, 4, -1, -2, -3, -4}),
       Doubles("dimensions", {1, 1}, {2}), Chars("label", "ab"), Chars("blockName", "tavrin/Sub"), inRef});
  v.push_back(Struct("rt_xout", {1, 1}, {"time", "signals"}, {Doubles("time", {0, 0}, {}), blockSignals}));

  // The inner struct has no elements and no field names, so its names element is written empty and
  // no fields follow.
  v.push_back(Struct("rt_none", {1, 1}, {"time", "signals"},
                     {Doubles("time", {0, 0}, {}), Struct("signals", {1, 0}, {}, {})}));
  return v;
}

}  // namespace kavtest
