// The floor of kavdump's --csv and -v of one column of doubles: a plain loop that formats the same
// values with std::to_chars, one a line, and writes them to standard output.
//
//   format_loop write PATH MB   writes a results file of one n x 1 double matrix "x" of about MB
//                               megabytes of random finite doubles (random bits, a fixed seed)
//   format_loop print PATH      reads the values of such a file and prints them
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeaderSize = 128;
// The matrix tag, the flags, dimensions and name elements and the data tag before the values.
constexpr size_t kDataOffset = kHeaderSize + 8 + 16 + 16 + 8 + 8;
constexpr size_t kBlock = 1 << 16;

void Put32(std::vector<uint8_t>* out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(word >> (8 * i)));
}

int Write(const char* path, long megabytes) {
  const auto n = static_cast<uint32_t>(megabytes * 1000 * 1000 / 8);
  std::vector<uint8_t> head(kHeaderSize, ' ');
  const char text[] = "KAVREN 5.0 KAV-file";
  std::memcpy(head.data(), text, sizeof text - 1);
  head[124] = 0x00;
  head[125] = 0x01;
  head[126] = 'I';
  head[127] = 'M';
  const uint32_t data = n * 8;
  Put32(&head, 14);
  Put32(&head, 16 + 16 + 8 + 8 + data);
  for (const uint32_t word : {6u, 8u, 6u, 0u, 5u, 8u, n, 1u}) Put32(&head, word);
  Put32(&head, 1 | (1 << 16));  // the name "x" in the small form
  Put32(&head, 'x');
  Put32(&head, 9);
  Put32(&head, data);
  if (head.size() != kDataOffset) return 1;
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  std::fwrite(head.data(), 1, head.size(), out);
  std::mt19937_64 random(20261224);
  std::vector<double> block;
  for (uint32_t i = 0; i < n; ++i) {
    double value = 0;
    do {
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
    } while (!std::isfinite(value));
    block.push_back(value);
    if (block.size() == kBlock || i + 1 == n) {
      std::fwrite(block.data(), sizeof(double), block.size(), out);
      block.clear();
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

int Print(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  std::vector<char> bytes(static_cast<size_t>(std::ftell(in)));
  std::rewind(in);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  bytes.resize(got);
  if (bytes.size() < kDataOffset) return 1;
  const size_t n = (bytes.size() - kDataOffset) / sizeof(double);
  std::vector<char> text(kBlock + 32);
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    double value = 0;
    std::memcpy(&value, bytes.data() + kDataOffset + i * sizeof value, sizeof value);
    char* end = std::to_chars(text.data() + used, text.data() + text.size(), value).ptr;
    *end++ = '\n';
    used = static_cast<size_t>(end - text.data());
    if (used > kBlock) {
      std::fwrite(text.data(), 1, used, stdout);
      used = 0;
    }
  }
  std::fwrite(text.data(), 1, used, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "write") return Write(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "print") return Print(argv[2]);
  std::fputs("usage: format_loop write PATH MB | format_loop print PATH\n", stderr);
  return 2;
}
