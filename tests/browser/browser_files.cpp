// The results files of the browser tests and the viewer's benchmark, made with the test writer:
//   browser_files DIR            the tests' files, written into DIR
//   browser_files --series N OUT one structure variable of N samples, timed as a run times them
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/support/test_files.h"

namespace {

using kavtest::Chars;
using kavtest::Doubles;
using kavtest::Numeric;
using kavtest::Struct;
using kavtest::TestMatrix;

constexpr uint32_t kSingle = 7, kInt16 = 10, kInt64 = 14;
constexpr int32_t kSingleType = 7, kInt16Type = 3, kInt64Type = 12;

struct Signal {
  TestMatrix values;
  std::string label;
};

// A structure variable as a run logs one: its time and a signal array of values and labels.
TestMatrix Structure(const std::string& name, const std::vector<double>& time, std::vector<Signal> signals) {
  std::vector<TestMatrix> fields;
  for (Signal& s : signals) {
    fields.push_back(std::move(s.values));
    fields.push_back(Doubles("dimensions", {1, 1}, {1}));
    fields.push_back(Chars("label", s.label));
  }
  const auto count = static_cast<int32_t>(signals.size());
  return Struct(name, {1, 1}, {"time", "signals"},
                {Doubles("time", {static_cast<int32_t>(time.size()), 1}, time),
                 Struct("signals", {1, count}, {"values", "dimensions", "label"}, fields)});
}

std::vector<double> Times(size_t rows, double step, size_t first = 0) {
  std::vector<double> t;
  for (size_t i = 0; i < rows; ++i) t.push_back(static_cast<double>(first + i) * step);
  return t;
}

TestMatrix Column(const std::string& name, const std::vector<double>& values) {
  return Doubles(name, {static_cast<int32_t>(values.size()), 1}, values);
}

// Values whose shortest texts take every form: fixed, scientific, exact integers, signs.
std::vector<uint8_t> ValuesFile() {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> tricky = {0.30000000000000004, 1e-07, 1e21, -0.0, 5e-324, 1.7976931348623157e308,
                                      1.2345678901234568e20, 0.0001, 123456, 100, std::nan(""), -inf, 0.001,
                                      1e15, -1.5, 2.5e-05, 1.0 / 3, 9007199254740993.0, 0.1, 42};
  // 2756722.25 and 41585.3125 lie halfway between two shortest texts: the one of even last digit;
  // a NaN keeps its sign.
  const std::vector<float> singles = {0.1f, 3.4028235e38f, 1e-45f, 16777216.0f, -2.5f, 1.17549435e-38f, 0.3f,
                                      1e10f, 123.456f, 0, 2756722.25f, 41585.3125f,
                                      -std::numeric_limits<float>::quiet_NaN(), 10, 11,
                                      12,   13,   14,    15,    16};
  std::vector<int16_t> counts;
  std::vector<int64_t> big;
  for (int i = 0; i < 20; ++i) {
    counts.push_back(static_cast<int16_t>(i * 1000 - 10000));
    big.push_back(INT64_C(9007199254740993) + i);
  }
  std::vector<double> ramp, jitter = {0, 0.1, 0.25, 0.3, 0.45, 0.5, 0.65, 0.7, 0.85, 0.9};
  for (int i = 0; i < 10; ++i) ramp.push_back(i * i * 0.5);
  std::vector<double> grid;
  for (int i = 0; i < 40; ++i) grid.push_back(i < 20 ? i : 40 - i);
  return kavtest::File({
      Structure("run", Times(20, 0.5),
                {{Column("values", tricky), "tricky"},
                 {Numeric<float>("values", kSingle, kSingleType, {20, 1}, singles), "single"},
                 {Numeric<int16_t>("values", kInt16, kInt16Type, {20, 1}, counts), "counts"},
                 {Numeric<int64_t>("values", kInt64, kInt64Type, {20, 1}, big), "big"}}),
      Structure("uneven", jitter, {{Column("values", ramp), "ramp"}}),
      Doubles("grid", {20, 2}, grid),
  });
}

// Names and labels that are markup, and a variable whose name is.
std::vector<uint8_t> HostileFile() {
  const std::string label = "</script><img src=x onerror=\"window.pwned=1;document.title='pwned'\">";
  return kavtest::File({
      Structure("run", Times(5, 1), {{Column("values", {1, 2, 3, 2, 1}), label}}),
      Column("<b onmouseover=alert(1)>\"&'", {4, 5, 6}),
  });
}

// Two runs of 100 and 101 steps whose "level" differs from row 37 on, and a gain that differs
// at row 12 in runs of the same length.
std::vector<uint8_t> RunFile(size_t rows, bool changed) {
  std::vector<double> level, rate, gain;
  for (size_t i = 0; i < rows; ++i) {
    level.push_back(std::floor(static_cast<double>(i) / 25) + (changed && i >= 37 ? 0.5 : 0));
    rate.push_back(std::sin(static_cast<double>(i) * 0.1));
  }
  for (size_t i = 0; i < 50; ++i) gain.push_back(changed && i == 12 ? 2.5 : 2);
  return kavtest::File({
      Structure("run", Times(rows, 0.2), {{Column("values", level), "level"}, {Column("values", rate), "rate"}}),
      Column("gain", gain),
  });
}

// A step that settles with a jitter in the last bits of its value, thousands of samples a pixel
// column: values that differ there share a pixel y.
std::vector<uint8_t> SettleFile() {
  const double level = 1e6, ulp = std::nextafter(level, 2e6) - level;
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) values.push_back(i < 100 ? 0 : level + ulp * ((i * 7) % 5 - 2));
  return kavtest::File({Structure("run", Times(values.size(), 0.2), {{Column("values", values), "level"}})});
}

// Two runs whose "u" compares at the times both hold, A's out of order: A's rows 1 and 2 pair
// with B's rows 2 and 1.
std::vector<uint8_t> UnorderedFile(bool second) {
  const std::vector<double> time = second ? std::vector<double>{0, 0.5, 1, 1.5} : std::vector<double>{0, 1, 0.5, 1.5};
  const std::vector<double> u = second ? std::vector<double>{10, 12.5, 11, 13} : std::vector<double>{10, 11, 12, 13};
  return kavtest::File({Structure("run", time, {{Column("values", u), "u"}})});
}

// 30000 rows at uneven times of doubles, singles and 64-bit integers: more than one comment of
// the page's data each.
std::vector<uint8_t> LongFile() {
  constexpr size_t kRows = 30000;
  std::vector<double> time, wave;
  std::vector<float> singles;
  std::vector<int64_t> big;
  for (size_t i = 0; i < kRows; ++i) {
    const double x = static_cast<double>(i);
    time.push_back(x * 0.25 + static_cast<double>(i % 3) * 0.01);
    wave.push_back(std::sin(x * 0.001) * 1000);
    singles.push_back(static_cast<float>(x) * 0.1f);
    big.push_back(INT64_C(9007199254740993) + 3 * static_cast<int64_t>(i));
  }
  const auto rows = static_cast<int32_t>(kRows);
  return kavtest::File({Structure("long", time,
                                  {{Column("values", wave), "wave"},
                                   {Numeric<float>("values", kSingle, kSingleType, {rows, 1}, singles), "single"},
                                   {Numeric<int64_t>("values", kInt64, kInt64Type, {rows, 1}, big), "big"}})});
}

// N samples of a wave with a step in its middle and a burst near its end, timed (k0 + i) * 0.2.
std::vector<uint8_t> SeriesFile(size_t n) {
  std::vector<double> wave(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    wave[i] = std::sin(x * 6.283185307179586 / 50000) + (i >= n / 2 ? 1 : 0) +
              (i % 1000 == 0 ? 0.25 : 0);
  }
  return kavtest::File({Structure("run", Times(n, 0.2, 1000), {{Column("values", wave), "wave"}})});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--series") {
    WriteFile(argv[3], SeriesFile(std::strtoull(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: browser_files DIR | browser_files --series N OUT\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  WriteFile(dir + "/values.kav", ValuesFile());
  WriteFile(dir + "/hostile.kav", HostileFile());
  WriteFile(dir + "/runA.kav", RunFile(100, false));
  WriteFile(dir + "/runB.kav", RunFile(101, true));
  WriteFile(dir + "/rich.kav", kavtest::File(kavtest::RichVariables()));
  WriteFile(dir + "/long.kav", LongFile());
  WriteFile(dir + "/settle.kav", SettleFile());
  WriteFile(dir + "/unorderedA.kav", UnorderedFile(false));
  WriteFile(dir + "/unorderedB.kav", UnorderedFile(true));
  return 0;
}
