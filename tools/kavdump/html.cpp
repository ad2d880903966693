// --html: one page that views a run, or two, in any browser without a network: the viewer's own
// style and script (tools/kavdump/html/, embedded when kavdump is built), a description of every
// numeric variable and every signal of a structure variable, and their samples as the file's own
// bits, base64 of little-endian values. A column of times (k0 + i) * h, as a run logs them, goes
// as its rule instead, when every sample is that product bit for bit. With two files, --compare's
// own walk says how the samples of each pair are matched and where they first differ.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "tools/kavdump/compare.h"
#include "tools/kavdump/compare_timeline.h"
#include "tools/kavdump/html_assets.h"
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/series.h"

namespace {

// The largest k0 + i for which every integer is a double.
constexpr double kExactIntegers = 0x1p53;

// Base64 characters in one piece of a payload, the text of one element: whole groups of four,
// so that each piece decodes on its own into its place, and no more than a browser keeps in one
// text node. A browser reads a page of such pieces in about half the time it takes for the same
// text in one element.
constexpr size_t kPieceText = 65536;
static_assert(kPieceText % 4 == 0);

// Base64 of bytes as they come, in pieces of kPieceText characters, written out as they fill.
struct Base64Out {
  FILE* out;
  std::string text;
  uint8_t held[3] = {};
  size_t count = 0;
  size_t inPiece = 0;  // characters in the piece open, if any
};

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void PutGroup(Base64Out* b, size_t bytes) {
  if (b->inPiece == 0) b->text += "<p>";
  const uint32_t v = uint32_t{b->held[0]} << 16 | uint32_t{b->held[1]} << 8 | b->held[2];
  for (size_t i = 0; i < 4; ++i) b->text += i <= bytes ? kBase64[(v >> (18 - 6 * i)) & 63] : '=';
  b->inPiece += 4;
  if (b->inPiece == kPieceText) {
    b->text += "</p>";
    b->inPiece = 0;
  }
  if (b->text.size() > kKdFlushSize) kd_Flush(b->out, &b->text);
}

void PutBytes(Base64Out* b, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    b->held[b->count++] = bytes[i];
    if (b->count == 3) {
      PutGroup(b, 3);
      b->count = 0;
    }
  }
}

void FinishBase64(Base64Out* b) {
  if (b->count != 0) {
    std::fill(b->held + b->count, std::end(b->held), 0);
    PutGroup(b, b->count);
    b->count = 0;
  }
  if (b->inPiece != 0) b->text += "</p>";
  b->inPiece = 0;
  kd_Flush(b->out, &b->text);
}

// A value's bytes, least significant first, whatever this machine's order.
template <typename T>
void PutLittleEndian(Base64Out* b, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof raw);
  const uint16_t one = 1;
  if (*reinterpret_cast<const uint8_t*>(&one) == 0) std::reverse(std::begin(raw), std::end(raw));
  PutBytes(b, raw, sizeof raw);
}

// A text as a JSON string that may stand inside a script element: no markup character is left.
void AppendJson(std::string* json, std::string_view text) {
  *json += '"';
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      *json += '\\';
      *json += c;
    } else if (byte < 0x20 || byte > 0x7E || c == '<' || c == '>' || c == '&') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      *json += escape;
    } else {
      *json += c;
    }
  }
  *json += '"';
}

void AppendJsonName(std::string* json, std::string_view name) { AppendJson(json, kav_PrintableName(name)); }

void AppendNumber(std::string* json, double value) {
  char text[32];
  json->append(text, std::to_chars(text, std::end(text), value).ptr);
}

// Samples of one column that the page receives once, however many series use them.
struct Block {
  KavDataView data;
  uint64_t base;
  uint64_t stride;
  uint64_t rows;
  bool ruled = false;  // sent as the rule (k0 + i) * h
  double k0 = 0;
  double h = 0;
};
using BlockKey = std::tuple<size_t, const uint8_t*, uint64_t, uint64_t, uint64_t>;

double BlockValue(const Block& b, uint64_t r) { return kav_DoubleAt(b.data, b.base + r * b.stride); }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether every sample is (k0 + i) * h for one integer k0 and the shortest step h that gives the
// first two, tried from the fewest digits of their difference on.
bool FindRule(Block* b) {
  if (b->data.elementType != kKavDouble || b->rows < 2) return false;
  const double t0 = BlockValue(*b, 0), t1 = BlockValue(*b, 1);
  const double d = t1 - t0;
  if (!std::isfinite(t0) || !std::isfinite(t1) || !(d > 0)) return false;
  for (int digits = 1; digits <= kKdMaxDigits; ++digits) {
    char text[32];
    const auto written = std::to_chars(text, std::end(text), d, std::chars_format::general, digits);
    double h = 0;
    std::from_chars(text, written.ptr, h);
    const double k0 = std::nearbyint(t0 / h);
    if (!(h > 0) || !(std::fabs(k0) + static_cast<double>(b->rows) < kExactIntegers)) continue;
    // Every row as the page computes it, the first too: (-0 + 0) * h is 0, not the -0 of k0 * h.
    uint64_t r = 0;
    while (r < b->rows && SameBits((k0 + static_cast<double>(r)) * h, BlockValue(*b, r))) ++r;
    if (r == b->rows) {
      b->ruled = true;
      b->k0 = k0;
      b->h = h;
      return true;
    }
  }
  return false;
}

// How the page decodes a block and prints its values, as -v prints them.
const char* Encoding(const KavDataView& data) {
  switch (data.elementType) {
    case kKavDouble: return "f64";
    case kKavSingle: return "f32";
    case kKavInt64: return "i64";
    case kKavUint64: return "u64";
    default: return "int";  // smaller integers, exact as doubles
  }
}

void WriteBlock(FILE* out, size_t id, const Block& b) {
  std::fprintf(out, "<div hidden id=\"kav-b%zu\">", id);
  Base64Out text{out, {}};
  const std::string_view encoding = Encoding(b.data);
  for (uint64_t r = 0; r < b.rows; ++r) {
    const KavValue v = kav_ValueAt(b.data, b.base + r * b.stride);
    if (encoding == "f32") {
      PutLittleEndian(&text, static_cast<float>(v.f));
    } else if (encoding == "i64") {
      PutLittleEndian(&text, v.s);
    } else if (encoding == "u64") {
      PutLittleEndian(&text, v.u);
    } else {
      PutLittleEndian(&text, kav_DoubleAt(b.data, b.base + r * b.stride));
    }
  }
  FinishBase64(&text);
  std::fputs("</div>\n", out);
}

// One variable or signal of the list, in one file or both.
struct Entry {
  std::string name;
  bool in[2] = {false, false};
  KdSeries series[2];
  // The blocks of each file's time (none when rows count it) and columns.
  int64_t timeBlock[2] = {-1, -1};
  std::vector<size_t> columnBlocks[2];
};


// What --compare found at an entry's path.
struct Found {
  std::string line;
  bool differs = false;
  bool compared = false;  // values were compared
  bool commonTimes = false;
  KdTimeline timeline;
  uint64_t differ = 0;
  uint64_t rowA = 0, rowB = 0, valueA = 0;
  bool timed = false;
  size_t runs = 0;  // the block of runs of its common times
};

struct Page {
  const KavFileView* files;
  size_t fileCount;
  const KdOptions& options;
  std::vector<Entry> entries;
  std::map<BlockKey, size_t> blockIds;
  std::vector<Block> blocks;
  std::map<std::string, Found> found;
  std::string summary;
  bool differs = false;
  // The pairings of common times, one block of runs each: (A's and B's time offsets) -> id.
  std::map<std::pair<size_t, size_t>, size_t> runIds;
};

size_t BlockOf(Page* page, size_t file, const KdColumn& c, uint64_t rows) {
  const BlockKey key{file, c.data.bytes, c.base, c.stride, rows};
  const auto known = page->blockIds.find(key);
  if (known != page->blockIds.end()) return known->second;
  page->blocks.push_back(Block{c.data, c.base, c.stride, rows});
  page->blockIds.emplace(key, page->blocks.size() - 1);
  return page->blocks.size() - 1;
}

// The names of the list in a file: each numeric variable, and the numeric values of each signal
// of a structure variable, that a path reaches.
void ListNames(const KavFileView& file, std::vector<std::string>* names) {
  KavMatrixView m;
  for (size_t at = kKavHeaderSize; kav_MatrixAt(file, at, &m); at = m.end) {
    std::vector<std::string> found;
    const std::string name(m.name);
    KavMatrixView signals;
    if (kd_Numeric(m)) {
      found.push_back(name);
    } else if (kd_IsTable(file, KavViewTarget{true, m, -1}) && kav_FieldValue(file, m, 0, "signals", &signals)) {
      for (uint64_t i = 0; i < kav_ElementCount(signals); ++i) {
        found.push_back(name + ".signals[" + std::to_string(i) + "].values");
      }
    }
    for (const std::string& path : found) {
      KavError error;
      const KavViewTarget target = kav_FindPath(file, path, &error);
      // A later variable of a name that came before, or one whose name reads as a path, is out of reach.
      if (target.found && kd_Numeric(target.matrix) && (path != name || target.matrix.offset == m.offset)) {
        names->push_back(path);
      }
    }
  }
}

// The series of a name, against --time NAME where that times it, as --plot draws it.
bool SeriesOf(const KavFileView& file, const std::string& path, const std::string& name,
              const std::string& timeName, FILE* err, KdSeries* series) {
  std::string time;
  KdNamed t;
  std::string ignored;
  if (!timeName.empty() && kd_Resolve(file, timeName, &t, &ignored)) {
    KavError error;
    const KavViewTarget m = kav_FindPath(file, name, &error);
    if (m.found && kd_Numeric(t.target.matrix) && !t.target.matrix.complex && kd_Numeric(m.matrix) &&
        kav_ElementCount(t.target.matrix) == kd_SamplesOf(m.matrix).count) {
      time = timeName;
    }
  }
  KdNamed named;
  return kd_Lookup(file, path, name, err, &named) && kd_NamedSeries(file, path, named, time, err, series);
}

bool Gather(Page* page, FILE* err) {
  std::set<std::string> listed;
  for (size_t f = 0; f < page->fileCount; ++f) {
    std::vector<std::string> names;
    ListNames(page->files[f], &names);
    for (const std::string& name : names) {
      if (!listed.insert(name).second) continue;
      page->entries.emplace_back();
      page->entries.back().name = name;
    }
  }
  const std::string& timeName = page->options.timeName;
  for (size_t f = 0; f < page->fileCount; ++f) {
    if (timeName.empty()) continue;
    KdNamed time;
    if (!kd_Lookup(page->files[f], page->options.paths[f], timeName, err, &time)) return false;
  }
  for (Entry& e : page->entries) {
    for (size_t f = 0; f < page->fileCount; ++f) {
      KavError error;
      if (!kav_FindPath(page->files[f], e.name, &error).found) continue;
      KdSeries& s = e.series[f];
      if (!SeriesOf(page->files[f], page->options.paths[f], e.name, timeName, err, &s)) return false;
      e.in[f] = true;
      if (s.hasTime && s.rows > 0) e.timeBlock[f] = static_cast<int64_t>(BlockOf(page, f, s.time, s.rows));
      for (const KdColumn& c : s.columns) e.columnBlocks[f].push_back(BlockOf(page, f, c, s.rows));
    }
  }
  return true;
}

// --compare over the entries that both files hold, with its lines and pairings kept.
int Compare(Page* page, FILE* err) {
  KdOptions options = page->options;
  options.names.clear();
  for (const Entry& e : page->entries) {
    if (e.in[0] && e.in[1]) options.names.push_back(e.name);
  }
  if (options.names.empty()) return kKdExitOk;
  // Compare's lines name a signal by its path and label; the entries by their path.
  std::map<std::string, std::string> entryOf;
  for (const std::string& name : options.names) entryOf[kd_ComparedName(page->files[0], name)] = name;
  const auto entry = [&](const std::string& compared) -> Found& {
    const auto known = entryOf.find(compared);
    return page->found[known == entryOf.end() ? compared : known->second];
  };
  KdCompareWatch watch;
  watch.line = [&](const std::string& path, const std::string& line, bool differs) {
    if (path.empty()) {
      page->summary = line;
      page->differs = differs;
      return;
    }
    Found& f = entry(path);
    f.line = line;
    f.differs = differs;
  };
  watch.values = [&](const KdComparedValues& v) {
    Found& f = entry(v.path);
    f.compared = true;
    f.commonTimes = v.commonTimes;
    f.differ = v.differ;
    if (v.pair.timeline != nullptr) f.timeline = *v.pair.timeline;
    f.timed = v.pair.timeline != nullptr && !v.pair.isTime;
    if (v.differ > 0) {
      f.rowA = v.firstA / v.pair.a.sampleStride % v.pair.a.count;
      f.rowB = v.firstB / v.pair.b.sampleStride % v.pair.b.count;
      f.valueA = v.firstA / v.pair.a.valueStride % v.pair.a.width;
    }
  };
  const int status = kd_CompareWith(page->files, options, nullptr, err, &watch);
  for (auto& [path, f] : page->found) {
    if (!f.compared || !f.commonTimes) continue;
    const auto key = std::make_pair(f.timeline.a.offset, f.timeline.b.offset);
    f.runs = page->runIds.emplace(key, page->runIds.size()).first->second;
  }
  return status == kKdExitUsage ? status : kKdExitOk;
}

// The pairs of common times as runs of (A's row, B's row, length), each three 32-bit words.
void WriteRuns(FILE* out, size_t id, const KdTimeline& line) {
  std::fprintf(out, "<div hidden id=\"kav-r%zu\">", id);
  Base64Out text{out, {}};
  uint64_t a = 0, b = 0, length = 0;
  const auto flush = [&] {
    if (length == 0) return;
    for (const uint64_t word : {a, b, length}) PutLittleEndian(&text, static_cast<uint32_t>(word));
  };
  kd_CommonTimes(line, KdWindow{}, [&](uint64_t i, uint64_t j) {
    if (length != 0 && i == a + length && j == b + length) {
      ++length;
      return;
    }
    flush();
    a = i;
    b = j;
    length = 1;
  });
  flush();
  FinishBase64(&text);
  std::fputs("</div>\n", out);
}

void AppendSpan(std::string* json, const KdSeries& s) {
  std::string span;
  if (s.rows > 0 && s.hasTime) {
    kd_AppendValue(&span, s.time.data, s.time.base, kKdShortest);
    span += " ... ";
    kd_AppendValue(&span, s.time.data, s.time.base + (s.rows - 1) * s.time.stride, kKdShortest);
  } else if (s.rows > 0) {
    span = "0 ... " + std::to_string(s.rows - 1);
  }
  AppendJson(json, span);
}

void AppendSeries(const Entry& e, size_t file, std::string* json) {
  const KdSeries& s = e.series[file];
  *json += "{\"xTitle\":";
  AppendJsonName(json, s.xTitle);
  *json += ",\"rows\":" + std::to_string(s.rows) + ",\"time\":";
  *json += std::to_string(e.timeBlock[file]);
  *json += ",\"span\":";
  AppendSpan(json, s);
  *json += ",\"columns\":[";
  for (size_t c = 0; c < s.columns.size(); ++c) {
    if (c != 0) *json += ',';
    *json += "{\"label\":";
    AppendJsonName(json, s.columns[c].label);
    *json += ",\"block\":" + std::to_string(e.columnBlocks[file][c]) + "}";
  }
  *json += "]}";
}

void AppendFound(const Page& page, const Found& f, std::string* json) {
  *json += "{\"line\":";
  AppendJson(json, f.line);
  *json += std::string(",\"differs\":") + (f.differs ? "true" : "false");
  if (f.compared) {
    *json += ",\"pairing\":";
    if (f.commonTimes) {
      *json += std::to_string(f.runs);
    } else {
      *json += "\"index\"";
    }
    if (f.differ > 0) {
      *json += ",\"first\":{\"rowA\":" + std::to_string(f.rowA) + ",\"rowB\":" + std::to_string(f.rowB) +
               ",\"value\":" + std::to_string(f.valueA) + ",\"time\":";
      std::string time;
      if (f.timed) kd_AppendValue(&time, f.timeline.a, f.rowA, page.options.digits);
      AppendJson(json, time);
      *json += "}";
    }
  }
  *json += "}";
}

std::string Describe(const Page* page) {
  std::string json = "{\"files\":[";
  for (size_t f = 0; f < page->fileCount; ++f) {
    if (f != 0) json += ',';
    AppendJsonName(&json, page->options.paths[f]);
  }
  json += "],\"timeName\":";
  AppendJsonName(&json, page->options.timeName);
  json += ",\"entries\":[";
  for (size_t i = 0; i < page->entries.size(); ++i) {
    const Entry& e = page->entries[i];
    if (i != 0) json += ",\n";
    json += "{\"path\":";
    AppendJsonName(&json, e.name);
    for (size_t f = 0; f < page->fileCount; ++f) {
      json += f == 0 ? ",\"a\":" : ",\"b\":";
      if (e.in[f]) {
        AppendSeries(e, f, &json);
      } else {
        json += "null";
      }
    }
    const auto found = page->found.find(e.name);
    if (found != page->found.end()) {
      json += ",\"compare\":";
      AppendFound(*page, found->second, &json);
    }
    json += "}";
  }
  json += "],\n\"summary\":";
  AppendJson(&json, page->summary);
  json += ",\"blocks\":[";
  for (size_t b = 0; b < page->blocks.size(); ++b) {
    const Block& block = page->blocks[b];
    if (b != 0) json += ',';
    json += "{\"rows\":" + std::to_string(block.rows);
    if (block.ruled) {
      json += ",\"k0\":";
      AppendNumber(&json, block.k0);
      json += ",\"h\":";
      AppendNumber(&json, block.h);
    } else {
      json += std::string(",\"encoding\":\"") + Encoding(block.data) + "\"";
    }
    json += "}";
  }
  json += "],\"runs\":" + std::to_string(page->runIds.size()) + "}";
  return json;
}

int WritePage(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  Page page{files, options.paths.size(), options, {}, {}, {}, {}, {}, false, {}};
  if (!Gather(&page, err)) return kKdExitUsage;
  if (page.fileCount == 2 && Compare(&page, err) != kKdExitOk) return kKdExitUsage;
  std::fwrite(kKdViewerHead, 1, sizeof kKdViewerHead - 1, out);
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    if (!FindRule(&page.blocks[b])) WriteBlock(out, b, page.blocks[b]);
  }
  std::vector<const KdTimeline*> runs(page.runIds.size());
  for (const auto& [path, f] : page.found) {
    if (f.compared && f.commonTimes) runs[f.runs] = &f.timeline;
  }
  for (size_t r = 0; r < runs.size(); ++r) WriteRuns(out, r, *runs[r]);
  std::fputs("<script type=\"application/json\" id=\"kav-description\">", out);
  // After the blocks, whose rules were found as they were written.
  const std::string described = Describe(&page);
  std::fwrite(described.data(), 1, described.size(), out);
  std::fputs("</script>\n", out);
  std::fwrite(kKdViewerTail, 1, sizeof kKdViewerTail - 1, out);
  return kKdExitOk;
}

}  // namespace

int kd_Html(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  return WritePage(files, options, out, err);
}
