// --plot: an SVG image of numeric variables or fields against their time, one line per column,
// with round-number ticks, axis titles and a legend; with --panels, one panel per variable or
// signal, stacked over a shared time axis. A long series is thinned to what the width can show:
// each pixel column keeps the first, lowest, highest and last point that fall in it, so that no
// peak disappears and the line still joins its neighbours.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/kavdump/axis.h"
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/series.h"

namespace {

// The layout, in pixels. With --panels the plot area is split into panels one above another,
// each at least kMinPanelHeight high, and the image grows to hold them.
constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr double kLeft = 80;
constexpr double kRight = 760;
constexpr double kTop = 40;
constexpr double kBottom = 470;
constexpr double kPanelGap = 14;
constexpr double kMinPanelHeight = 72;
constexpr double kLegendX = 780;
constexpr double kLegendY = 12;  // below the top of the plot area
constexpr double kLegendStep = 18;
constexpr double kLegendLine = 24;
constexpr size_t kLegendRows = 26;
constexpr size_t kLegendChars = 20;  // what fits in a row beside the line, widely taken
constexpr int kXTicks = 8;
constexpr int kYTicks = 6;
constexpr double kPixelsPerYTick = 36;  // a panel too low for kYTicks gets fewer, at least 2
constexpr double kYPadding = 0.05;      // of the span, above and below the data
constexpr double kTickLength = 5;
constexpr double kMarkerSize = 8;

constexpr const char* kColors[] = {"#1f5fa8", "#c8402f", "#2c8c3c", "#e69500", "#7a4fb0",
                                   "#0e8a96", "#a83c78", "#6b7a1e", "#333333", "#f06292",
                                   "#8a5a2b", "#50b4e6"};
constexpr size_t kColorCount = sizeof kColors / sizeof kColors[0];
constexpr const char* kCycleDash = "6 3";  // the colours' second round
constexpr const char* kSameDash = "4 4";   // a line drawn over an equal one
constexpr const char* kRunDash = "2 3";    // a line of the second file, over its partner of the first
constexpr const char* kKeyColor = "#444444";
constexpr double kKeyY = 14;               // the first row of the files' key, above the plot area
constexpr double kKeyStep = 16;

struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void Add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

double XOf(const KdSeries& s, uint64_t row) {
  return s.hasTime ? kav_DoubleAt(s.time.data, row) : static_cast<double>(row);
}

// Whether a row lies within --from and --to along the x axis.
bool InWindow(const KdSeries& s, const KdWindow& window, uint64_t row) {
  return !window.set || kd_InWindow(window, XOf(s, row));
}

// For each NAME with a pattern, the structure and label of each signal it matched.
using PatternKeys = std::vector<std::vector<std::string>>;

std::string KeyOf(const KavFileView& file, const KdNamed& n) {
  return n.structure + '\0' + kd_SignalLabel(file, n.path);
}

// The signals a pattern matched in the second file put in the order of their partners in the
// first, the same structure and label, each taken once; those without one follow in their order.
void PartnerOrder(const KavFileView& file, const std::vector<std::string>& partners, std::vector<KdNamed>* named) {
  std::vector<std::string> keys;
  for (const KdNamed& n : *named) keys.push_back(KeyOf(file, n));
  std::vector<bool> taken(named->size(), false);
  std::vector<KdNamed> ordered;
  for (const std::string& key : partners) {
    for (size_t k = 0; k < keys.size(); ++k) {
      if (taken[k] || keys[k] != key) continue;
      taken[k] = true;
      ordered.push_back((*named)[k]);
      break;
    }
  }
  for (size_t k = 0; k < named->size(); ++k) {
    if (!taken[k]) ordered.push_back((*named)[k]);
  }
  *named = std::move(ordered);
}

// Every series that the NAME arguments draw from one file: a NAME with a pattern draws every
// signal it matches. Of the first of two files, keys gets what the patterns matched; of the
// second, partners (those keys) puts its signals in the order of their partners.
bool GatherAll(const KavFileView& file, const KdOptions& options, const std::string& path, FILE* err,
               std::vector<KdSeries>* plotted, PatternKeys* keys, const PatternKeys* partners) {
  size_t pattern = 0;
  for (const std::string& name : options.names) {
    std::vector<KdNamed> named;
    if (!kd_LookupAll(file, path, name, err, &named)) return false;
    if (kd_IsPattern(name) && partners != nullptr) PartnerOrder(file, (*partners)[pattern++], &named);
    if (kd_IsPattern(name) && keys != nullptr) {
      keys->emplace_back();
      for (const KdNamed& n : named) keys->back().push_back(KeyOf(file, n));
    }
    for (const KdNamed& n : named) {
      plotted->emplace_back();
      if (!kd_NamedSeries(file, path, n, options.timeName, err, &plotted->back())) return false;
    }
  }
  return true;
}

// One column to draw, with its place among all of them, which gives its colour.
struct Line {
  const KdSeries* series;
  const KdColumn* column;
  size_t index;
  bool second = false;         // of the second file: its partner of the first has the same index
  bool empty = true;           // no point of it is finite
  const Line* same = nullptr;  // an earlier line of its panel that it equals at every point
};

// A plot area with a y axis of its own and the lines drawn in it.
struct Panel {
  double top = kTop;
  double bottom = kBottom;
  KdAxis y;
  std::vector<Line> lines;
};

bool Drawn(double x, double v) { return std::isfinite(x) && std::isfinite(v); }

// Whether two lines put the same points in the same places and break at the same rows.
bool SameLine(const Line& a, const Line& b, const KdWindow& window) {
  if (a.series->rows != b.series->rows) return false;
  for (uint64_t r = 0; r < a.series->rows; ++r) {
    const bool kept = InWindow(*a.series, window, r);
    if (kept != InWindow(*b.series, window, r)) return false;
    if (!kept) continue;
    const double xa = XOf(*a.series, r), va = kd_ColumnValue(*a.column, r);
    const double xb = XOf(*b.series, r), vb = kd_ColumnValue(*b.column, r);
    const bool drawn = Drawn(xa, va);
    if (drawn != Drawn(xb, vb) || (drawn && (xa != xb || va != vb))) return false;
  }
  return true;
}

void AppendCoordinate(std::string* d, char command, double a, double b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%c%.1f %.1f", command, a, b);
  *d += buffer;
}

// Builds the path of one column, thinned per pixel column. A stretch of the line that stays
// within half a pixel of its start, as a single point between gaps does, gets a cross, so that
// no point is lost from sight.
struct PathBuilder {
  std::string* d;
  bool steps;
  bool open = false;
  bool moved = false;
  double startX = 0;
  double startY = 0;
  void Point(double px, double py) {
    if (!open) {
      AppendCoordinate(d, 'M', px, py);
      open = true;
      moved = false;
      startX = px;
      startY = py;
      return;
    }
    moved = moved || std::fabs(px - startX) >= 0.5 || std::fabs(py - startY) >= 0.5;
    if (steps) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "H%.1fV%.1f", px, py);
      *d += buffer;
    } else {
      AppendCoordinate(d, 'L', px, py);
    }
  }
  void Break() {
    // Around the current point, which is within half a pixel of the stretch's start.
    if (open && !moved) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "m%.0f 0h%.0fm%.0f %.0fv%.0f", -kMarkerSize / 2, kMarkerSize,
                    -kMarkerSize / 2, -kMarkerSize / 2, kMarkerSize);
      *d += buffer;
    }
    open = false;
  }
};

// A point of the current pixel column, with its row to keep the order the points came in.
struct Kept {
  uint64_t row;
  double x;
  double y;
};

void DrawLine(const Line& line, const KdAxis& xa, const Panel& panel, const KdOptions& options, std::string* d) {
  const bool steps = options.steps;
  const KdSeries& s = *line.series;
  PathBuilder path{d, steps};
  // The first, lowest, highest and last point of the current pixel column.
  Kept kept[4] = {};
  bool used = false;
  long current = 0;
  auto flush = [&]() {
    if (!used) return;
    Kept points[4] = {kept[0], kept[1], kept[2], kept[3]};
    std::sort(points, points + 4, [](const Kept& a, const Kept& b) { return a.row < b.row; });
    for (int i = 0; i < 4; ++i) {
      if (i == 0 || points[i].row != points[i - 1].row) path.Point(points[i].x, points[i].y);
    }
    used = false;
  };
  for (uint64_t r = 0; r < s.rows; ++r) {
    if (!InWindow(s, options.window, r)) continue;
    const double x = XOf(s, r);
    const double v = kd_ColumnValue(*line.column, r);
    if (!Drawn(x, v)) {
      flush();
      path.Break();
      continue;
    }
    const Kept point{r, kLeft + kd_AxisFraction(xa, x) * (kRight - kLeft),
                     panel.bottom - kd_AxisFraction(panel.y, v) * (panel.bottom - panel.top)};
    const long pixel = static_cast<long>(std::floor(point.x));
    if (!used || pixel != current) {
      flush();
      used = true;
      current = pixel;
      kept[0] = kept[1] = kept[2] = kept[3] = point;
      continue;
    }
    // Pixel rows grow downwards: the lowest value has the largest y.
    if (point.y > kept[1].y) kept[1] = point;
    if (point.y < kept[2].y) kept[2] = point;
    kept[3] = point;
  }
  flush();
  path.Break();
}

void AppendNumberAttr(std::string* svg, const char* name, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %s=\"%.1f\"", name, value);
  *svg += buffer;
}

// <line> from (x1, y1) to (x2, y2); attributes go in as they stand.
void AppendLine(std::string* svg, double x1, double y1, double x2, double y2,
                const std::string& attributes = "") {
  *svg += "<line" + attributes;
  AppendNumberAttr(svg, "x1", x1);
  AppendNumberAttr(svg, "y1", y1);
  AppendNumberAttr(svg, "x2", x2);
  AppendNumberAttr(svg, "y2", y2);
  *svg += "/>\n";
}

// <rect> over a panel's plot area.
void AppendPlotArea(std::string* svg, const Panel& panel, const std::string& attributes) {
  *svg += "<rect" + attributes;
  AppendNumberAttr(svg, "x", kLeft);
  AppendNumberAttr(svg, "y", panel.top);
  AppendNumberAttr(svg, "width", kRight - kLeft);
  AppendNumberAttr(svg, "height", panel.bottom - panel.top);
  *svg += "/>";
}

void AppendText(std::string* svg, double x, double y, const char* anchor, std::string_view text,
                const char* extra = "") {
  *svg += "<text";
  AppendNumberAttr(svg, "x", x);
  AppendNumberAttr(svg, "y", y);
  *svg += " text-anchor=\"";
  *svg += anchor;
  *svg += "\"";
  *svg += extra;
  *svg += ">";
  kd_AppendXmlText(svg, text);
  *svg += "</text>\n";
}

std::string ClipId(size_t panel) { return panel == 0 ? "plot-area" : "plot-area-" + std::to_string(panel); }

// The lines of every series, in one panel, or with --panels in one panel per signal; a line of
// the second file, when there is one, right after its partner of the first.
std::vector<Panel> MakePanels(const std::vector<KdSeries>& plotted, const std::vector<KdSeries>& second,
                              bool panels) {
  std::vector<Panel> made(1);
  size_t index = 0;
  for (size_t i = 0; i < plotted.size(); ++i) {
    const KdSeries& s = plotted[i];
    for (size_t c = 0; c < s.columns.size(); ++c, ++index) {
      if (panels && !made.back().lines.empty() && (c == 0 || s.columns[c].signal != s.columns[c - 1].signal)) {
        made.emplace_back();
      }
      made.back().lines.push_back(Line{&s, &s.columns[c], index});
      if (!second.empty()) made.back().lines.push_back(Line{&second[i], &second[i].columns[c], index, true});
    }
  }
  // The panels share the height of the plot area, each at least kMinPanelHeight high.
  const double count = static_cast<double>(made.size());
  const double height = std::max(kMinPanelHeight, (kBottom - kTop - (count - 1) * kPanelGap) / count);
  for (size_t p = 0; p < made.size(); ++p) {
    made[p].top = kTop + static_cast<double>(p) * (height + kPanelGap);
    made[p].bottom = made[p].top + height;
  }
  return made;
}

// A line's colour and, for a second round of the colours, a line over an equal one or one of the
// second file, dashes.
std::string Stroke(const Line& line, const char* width = "") {
  std::string stroke = std::string(" stroke=\"") + kColors[line.index % kColorCount] + "\"" + width;
  const char* dash = line.second           ? kRunDash
                     : line.same != nullptr ? kSameDash
                     : (line.index / kColorCount) % 2 == 1 ? kCycleDash
                                                          : nullptr;
  if (dash != nullptr) stroke += std::string(" stroke-dasharray=\"") + dash + "\"";
  return stroke;
}

// The legend rows of a line: its label, and what the legend says of the line, beside the label
// or, where both would not fit, below it.
std::vector<std::string> LegendRows(const Line& line) {
  const std::string& label = line.column->label;
  const std::string note = line.empty ? "(no finite values)"
                           : line.same != nullptr ? "= " + line.same->column->label
                                                  : "";
  if (note.empty()) return {label};
  if (label.size() + 1 + note.size() <= kLegendChars) return {label + " " + note};
  return {label, note};
}

// A panel's legend, beside it: as many lines as its rows hold, the last row then saying how
// many more there are. The one plot area's legend has that row below its kLegendRows. The lines
// of a second file have their partners' rows.
void AppendLegend(const Panel& panel, bool panels, std::string* legend) {
  std::vector<const Line*> listed;
  std::vector<std::vector<std::string>> entries;
  size_t total = 0;
  for (const Line& line : panel.lines) {
    if (line.second) continue;
    listed.push_back(&line);
    entries.push_back(LegendRows(line));
    total += entries.back().size();
  }
  size_t capacity = kLegendRows;
  if (panels) capacity = 1 + static_cast<size_t>((panel.bottom - panel.top - kLegendY) / kLegendStep);
  const size_t limit = total <= capacity ? total : panels ? capacity - 1 : capacity;
  size_t row = 0;
  size_t shown = 0;
  auto rowY = [&](size_t r) { return panel.top + kLegendY + kLegendStep * static_cast<double>(r); };
  for (; shown < entries.size() && row + entries[shown].size() <= limit; ++shown) {
    const double y = rowY(row);
    AppendLine(legend, kLegendX, y - 4, kLegendX + kLegendLine, y - 4,
               Stroke(*listed[shown], " stroke-width=\"2\""));
    for (const std::string& text : entries[shown]) AppendText(legend, kLegendX + kLegendLine + 6, rowY(row++), "start", text);
  }
  if (shown < entries.size()) {
    AppendText(legend, kLegendX, rowY(row), "start", "and " + std::to_string(entries.size() - shown) + " more");
  }
}

// Which lines of a panel have no finite point and which equal an earlier one, and its y axis.
void FinishPanel(Panel* panel, const KdWindow& window) {
  Range yr;
  for (Line& line : panel->lines) {
    for (uint64_t r = 0; r < line.series->rows; ++r) {
      const double v = kd_ColumnValue(*line.column, r);
      if (!InWindow(*line.series, window, r) || !Drawn(XOf(*line.series, r), v)) continue;
      yr.Add(v);
      line.empty = false;
    }
    for (const Line& earlier : panel->lines) {
      if (&earlier == &line || line.second) break;
      if (earlier.second) continue;
      if (!line.empty && !earlier.empty && earlier.same == nullptr && SameLine(line, earlier, window)) {
        line.same = &earlier;
        break;
      }
    }
  }
  const double height = panel->bottom - panel->top;
  const int ticks = std::clamp(static_cast<int>(height / kPixelsPerYTick), 2, kYTicks);
  panel->y = kd_MakeAxis(yr.lo, yr.hi, {height, ticks, kYPadding, false});
}

// The grid, the ticks and their labels, the panels' frames and the axis titles.
void AppendAxes(const std::vector<Panel>& panels, const KdAxis& xa, const std::string& xTitle, std::string* svg) {
  *svg += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  std::string labels;
  for (const Panel& panel : panels) {
    const bool last = &panel == &panels.back();
    for (const KdTick& t : xa.ticks) {
      const double px = kLeft + t.at * (kRight - kLeft);
      AppendLine(svg, px, panel.top, px, panel.bottom + (last ? kTickLength : 0));
      if (last) AppendText(&labels, px, panel.bottom + 20, "middle", t.label);
    }
    if (last && !xa.offset.empty()) AppendText(&labels, kRight, panel.bottom + 44, "end", xa.offset);
    for (const KdTick& t : panel.y.ticks) {
      const double py = panel.bottom - t.at * (panel.bottom - panel.top);
      AppendLine(svg, kLeft - kTickLength, py, kRight, py);
      AppendText(&labels, kLeft - 8, py + 4, "end", t.label);
    }
    if (!panel.y.offset.empty()) AppendText(&labels, kLeft, panel.top - 4, "start", panel.y.offset);
  }
  *svg += "</g>\n<g class=\"ticks\">\n" + labels + "</g>\n";
  for (const Panel& panel : panels) {
    if (&panel != &panels.front()) *svg += "\n";
    AppendPlotArea(svg, panel, " fill=\"none\" stroke=\"#444444\"");
  }
  const double bottom = panels.back().bottom;
  *svg += "\n<g class=\"axis-titles\">\n";
  AppendText(svg, (kLeft + kRight) / 2, bottom + 44, "middle", xTitle);
  char rotation[64];
  std::snprintf(rotation, sizeof rotation, " transform=\"rotate(-90 20 %g)\"", (kTop + bottom) / 2);
  AppendText(svg, 20, (kTop + bottom) / 2, "middle", "value", rotation);
  *svg += "</g>\n";
}

// The key of a plot of two files: a solid line for the first, a dashed one for the second.
void AppendFilesKey(const KdOptions& options, std::string* svg) {
  *svg += "<g class=\"files\">\n";
  for (size_t i = 0; i < 2; ++i) {
    const double y = kKeyY + kKeyStep * static_cast<double>(i);
    AppendLine(svg, kLegendX, y - 4, kLegendX + kLegendLine, y - 4,
               std::string(" stroke=\"") + kKeyColor + "\" stroke-width=\"2\"" +
                   (i == 0 ? "" : std::string(" stroke-dasharray=\"") + kRunDash + "\""));
    AppendText(svg, kLegendX + kLegendLine + 6, y, "start", options.paths[i]);
  }
  *svg += "</g>\n";
}

// The second file's series, one for each of the first's with as many columns.
bool Partners(const KdOptions& options, const std::vector<KdSeries>& first, const std::vector<KdSeries>& second,
              FILE* err) {
  size_t columns = 0, partners = 0;
  bool fits = first.size() == second.size();
  for (size_t i = 0; i < first.size(); ++i) {
    columns += first[i].columns.size();
    if (i < second.size()) fits = fits && second[i].columns.size() == first[i].columns.size();
  }
  for (const KdSeries& s : second) partners += s.columns.size();
  if (fits) return true;
  std::fprintf(err, "kavdump: %s: the names give %zu line%s, against %zu in %s\n", options.paths[1].c_str(), partners,
               partners == 1 ? "" : "s", columns, options.paths[0].c_str());
  return false;
}

}  // namespace

int kd_WritePlot(const KavFileView* files, size_t count, const KdOptions& options, FILE* out, FILE* err) {
  std::vector<KdSeries> plotted, second;
  PatternKeys keys;
  if (!GatherAll(files[0], options, options.paths[0], err, &plotted, count == 2 ? &keys : nullptr, nullptr)) {
    return kKdExitUsage;
  }
  if (count == 2 && (!GatherAll(files[1], options, options.paths[1], err, &second, nullptr, &keys) ||
                     !Partners(options, plotted, second, err))) {
    return kKdExitUsage;
  }
  Range xr;
  std::string xTitle;
  for (const std::vector<KdSeries>* of : {&plotted, &second}) {
    for (const KdSeries& s : *of) {
      if (xTitle.empty()) {
        xTitle = s.xTitle;
      } else if (xTitle != s.xTitle) {
        xTitle = "time or row";
      }
      for (uint64_t r = 0; r < s.rows && !s.columns.empty(); ++r) {
        if (InWindow(s, options.window, r)) xr.Add(XOf(s, r));
      }
    }
  }
  const KdAxis xa = kd_MakeAxis(xr.lo, xr.hi, {kRight - kLeft, kXTicks, 0, true});
  std::vector<Panel> panels = MakePanels(plotted, second, options.panels);
  for (Panel& panel : panels) FinishPanel(&panel, options.window);
  const double plotBottom = panels.back().bottom;
  const int height = std::max(kHeight, static_cast<int>(plotBottom + (kHeight - kBottom)));

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) +
         " " + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (size_t p = 0; p < panels.size(); ++p) {
    svg += "<clipPath id=\"" + ClipId(p) + "\">";
    AppendPlotArea(&svg, panels[p], "");
    svg += "</clipPath>\n";
  }

  std::string title;
  for (size_t i = 0; i < options.names.size(); ++i) title += (i ? ", " : "") + options.names[i];
  AppendText(&svg, (kLeft + kRight) / 2, kTop - 16, "middle", title, " font-size=\"14\"");
  if (count == 2) AppendFilesKey(options, &svg);

  AppendAxes(panels, xa, xTitle, &svg);
  kd_Flush(out, &svg);

  std::string legend = "<g class=\"legend\">\n";
  for (size_t p = 0; p < panels.size(); ++p) {
    const Panel& panel = panels[p];
    svg += "<g class=\"curves\" fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
           "clip-path=\"url(#" + ClipId(p) + ")\">\n";
    for (const Line& line : panel.lines) {
      svg += "<path" + Stroke(line) + " d=\"";
      DrawLine(line, xa, panel, options, &svg);
      svg += "\"/>\n";
      kd_Flush(out, &svg);
    }
    svg += "</g>\n";
    AppendLegend(panel, options.panels, &legend);
  }
  svg += legend + "</g>\n</svg>\n";
  kd_Flush(out, &svg);
  return kKdExitOk;
}

int kd_Plot(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  return kd_WritePlot(files, options.paths.size(), options, out, err);
}
