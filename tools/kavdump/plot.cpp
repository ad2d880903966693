// --plot: an SVG image of numeric variables or fields against their time, one line per column,
// with round-number ticks, axis titles and a legend. A long series is thinned to what the width
// can show: each pixel column keeps the first, lowest, highest and last point that fall in it,
// so that no peak disappears and the line still joins its neighbours.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "resultfile/output_file.h"
#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/lookup.h"
#include "tools/kavdump/print.h"
#include "tools/kavdump/series.h"

namespace {

// The layout, in pixels.
constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr double kLeft = 80;
constexpr double kRight = 760;
constexpr double kTop = 40;
constexpr double kBottom = 470;
constexpr double kLegendX = 780;
constexpr double kLegendY = 52;
constexpr double kLegendStep = 18;
constexpr double kLegendLine = 24;
constexpr size_t kLegendRows = 26;
constexpr int kXTicks = 8;
constexpr int kYTicks = 6;
constexpr double kYPadding = 0.05;  // of the span, above and below the data
constexpr double kTickLength = 5;

constexpr const char* kColors[] = {"#1f5fa8", "#c8402f", "#2c8c3c", "#e69500", "#7a4fb0",
                                   "#0e8a96", "#a83c78", "#6b7a1e", "#333333", "#f06292",
                                   "#8a5a2b", "#50b4e6"};
constexpr size_t kColorCount = sizeof kColors / sizeof kColors[0];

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

// The parent of a path that ends in ".values", whose "label" names the signal.
std::string SignalLabel(const KavFileView& file, const std::string& name) {
  const std::string suffix = ".values";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return name;
  }
  std::string ignored;
  const KavViewTarget parent = kav_FindPath(file, name.substr(0, name.size() - suffix.size()), &ignored);
  KavMatrixView label;
  if (!parent.found || parent.matrix.arrayClass != kKavClassStruct) return name;
  const uint64_t element = parent.element < 0 ? 0 : static_cast<uint64_t>(parent.element);
  if (!kav_FieldValue(file, parent.matrix, element, "label", &label) ||
      label.arrayClass != kKavClassChar) {
    return name;
  }
  const std::string text = kav_CharText(label);
  return text.empty() ? name : text;
}

bool TimeVector(const KavMatrixView& m, uint64_t rows) {
  return m.arrayClass != kKavClassStruct && m.arrayClass != kKavClassChar && !m.complex &&
         kav_ElementCount(m) == rows;
}

// What one NAME argument draws.
bool Gather(const KavFileView& file, const KdOptions& options, const std::string& name, FILE* err,
            KdSeries* plotted) {
  const std::string& path = options.paths[0];
  KavViewTarget target;
  if (!kd_Lookup(file, path, name, err, &target)) return false;
  KdSeries& series = *plotted;
  const KavMatrixView& m = target.matrix;
  if (m.arrayClass == kKavClassStruct) {
    std::string error;
    if (!kd_TableSeries(file, target, name, &series, &error)) {
      std::fprintf(err, "kavdump: %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    return true;
  }
  if (m.arrayClass == kKavClassChar) {
    std::fprintf(err, "kavdump: %s: %s is a char array, not a numeric variable\n", path.c_str(),
                 name.c_str());
    return false;
  }
  kd_MatrixColumns(m, SignalLabel(file, name), &series.rows, &series.columns);
  series.xTitle = "row";
  if (!options.timeName.empty()) {
    KavViewTarget time;
    if (!kd_Lookup(file, path, options.timeName, err, &time)) return false;
    if (!TimeVector(time.matrix, series.rows)) {
      std::fprintf(err, "kavdump: %s: %s is not a real vector of %llu values, one per row of %s\n",
                   path.c_str(), options.timeName.c_str(),
                   static_cast<unsigned long long>(series.rows), name.c_str());
      return false;
    }
    series.hasTime = true;
    series.time.data = time.matrix.real;
    series.xTitle = options.timeName;
    return true;
  }
  // A field inside a structure variable goes against that variable's time.
  const size_t cut = name.find_first_of(".[");
  if (cut == std::string::npos) return true;
  std::string ignored;
  const KavViewTarget top = kav_FindPath(file, name.substr(0, cut), &ignored);
  KavMatrixView time;
  if (top.found && top.matrix.arrayClass == kKavClassStruct &&
      kav_ElementCount(top.matrix) == 1 && kav_FieldValue(file, top.matrix, 0, "time", &time) &&
      TimeVector(time, series.rows) && series.rows > 0) {
    series.hasTime = true;
    series.time.data = time.real;
    series.xTitle = "time";
  }
  return true;
}

// A round step near span / count: 1, 2 or 5 times a power of ten.
double NiceStep(double span, int count) {
  const double raw = span / count;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / magnitude;
  const double nice = f <= 1.5 ? 1 : f <= 3 ? 2 : f <= 7 ? 5 : 10;
  return nice * magnitude;
}

struct Axis {
  double lo = 0;
  double hi = 1;
  double step = 1;
};

// Data beyond this is drawn at it, so that every span and step stays finite.
constexpr double kLargest = 1e300;
constexpr int kMaxTicks = 50;

Axis MakeAxis(Range range, double padding, int ticks) {
  Axis axis;
  if (!(range.lo <= range.hi)) range.lo = range.hi = 0;
  double lo = std::clamp(range.lo, -kLargest, kLargest);
  double hi = std::clamp(range.hi, -kLargest, kLargest);
  const double span = hi - lo;
  if (span > 0) {
    lo -= span * padding;
    hi += span * padding;
  }
  if (!(hi - lo > 0)) {
    // A constant: a band around it, or around 0 when it is too small to make one.
    const double spread = std::fabs(lo) * 0.1 >= 1e-300 ? std::fabs(lo) * 0.1 : 1;
    lo -= spread;
    hi += spread;
  }
  axis.lo = lo;
  axis.hi = hi;
  axis.step = NiceStep(hi - lo, ticks);
  return axis;
}

// The tick values of an axis: the multiples of its step within it; none when the step is too
// small to tell the multiples apart at that distance from 0.
std::vector<double> Ticks(const Axis& axis) {
  std::vector<double> ticks;
  const double first = std::ceil(axis.lo / axis.step - 1e-9);
  if (!std::isfinite(first) || first + 1 == first) return ticks;
  for (int i = 0; i < kMaxTicks; ++i) {
    const double value = (first + i) * axis.step;
    if (value > axis.hi + axis.step * 1e-9) break;
    ticks.push_back(value);
  }
  return ticks;
}

std::string TickText(double value, const Axis& axis) {
  if (std::fabs(value) < axis.step * 1e-9) value = 0;
  const double largest = std::max(std::fabs(axis.lo), std::fabs(axis.hi));
  char buffer[48];
  if (largest >= 1e6 || axis.step < 1e-4) {
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
  } else {
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(axis.step) + 1e-9)));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  }
  return buffer;
}

void AppendCoordinate(std::string* d, char command, double a, double b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%c%.1f %.1f", command, a, b);
  *d += buffer;
}

// Builds the path of one column, thinned per pixel column.
struct PathBuilder {
  std::string* d;
  bool steps;
  bool open = false;
  void Point(double px, double py) {
    if (!open) {
      AppendCoordinate(d, 'M', px, py);
      open = true;
    } else if (steps) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "H%.1fV%.1f", px, py);
      *d += buffer;
    } else {
      AppendCoordinate(d, 'L', px, py);
    }
  }
  void Break() { open = false; }
};

// A point of the current pixel column, with its row to keep the order the points came in.
struct Kept {
  uint64_t row;
  double x;
  double y;
};

void DrawColumn(const KdSeries& s, const KdColumn& column, const Axis& xa, const Axis& ya,
                bool steps, std::string* d) {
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
  const double xScale = (kRight - kLeft) / (xa.hi - xa.lo);
  const double yScale = (kBottom - kTop) / (ya.hi - ya.lo);
  for (uint64_t r = 0; r < s.rows; ++r) {
    const double x = XOf(s, r);
    const double v = kd_ColumnValue(column, r);
    if (!std::isfinite(x) || !std::isfinite(v)) {
      flush();
      path.Break();
      continue;
    }
    const Kept point{r, kLeft + (std::clamp(x, -kLargest, kLargest) - xa.lo) * xScale,
                     kTop + (ya.hi - std::clamp(v, -kLargest, kLargest)) * yScale};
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

// <rect> over the plot area.
void AppendPlotArea(std::string* svg, const std::string& attributes) {
  *svg += "<rect" + attributes;
  AppendNumberAttr(svg, "x", kLeft);
  AppendNumberAttr(svg, "y", kTop);
  AppendNumberAttr(svg, "width", kRight - kLeft);
  AppendNumberAttr(svg, "height", kBottom - kTop);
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

}  // namespace

int kd_WritePlot(const KavFileView& file, const KdOptions& options, FILE* out, FILE* err) {
  std::vector<KdSeries> plotted(options.names.size());
  for (size_t i = 0; i < options.names.size(); ++i) {
    if (!Gather(file, options, options.names[i], err, &plotted[i])) return kKdExitUsage;
  }
  Range xr, yr;
  std::string xTitle;
  for (const KdSeries& s : plotted) {
    if (xTitle.empty()) {
      xTitle = s.xTitle;
    } else if (xTitle != s.xTitle) {
      xTitle = "time or row";
    }
    for (uint64_t r = 0; r < s.rows && !s.columns.empty(); ++r) xr.Add(XOf(s, r));
    for (const KdColumn& c : s.columns) {
      for (uint64_t r = 0; r < s.rows; ++r) {
        if (std::isfinite(XOf(s, r))) yr.Add(kd_ColumnValue(c, r));
      }
    }
  }
  const Axis xa = MakeAxis(xr, 0, kXTicks);
  const Axis ya = MakeAxis(yr, kYPadding, kYTicks);
  auto xPixel = [&](double x) { return kLeft + (x - xa.lo) * (kRight - kLeft) / (xa.hi - xa.lo); };
  auto yPixel = [&](double y) { return kTop + (ya.hi - y) * (kBottom - kTop) / (ya.hi - ya.lo); };

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) +
         " " + std::to_string(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<clipPath id=\"plot-area\">";
  AppendPlotArea(&svg, "");
  svg += "</clipPath>\n";

  std::string title;
  for (size_t i = 0; i < options.names.size(); ++i) title += (i ? ", " : "") + options.names[i];
  AppendText(&svg, (kLeft + kRight) / 2, kTop - 16, "middle", title, " font-size=\"14\"");

  svg += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  std::string labels;
  for (double t : Ticks(xa)) {
    const double px = xPixel(t);
    AppendLine(&svg, px, kTop, px, kBottom + kTickLength);
    AppendText(&labels, px, kBottom + 20, "middle", TickText(t, xa));
  }
  for (double t : Ticks(ya)) {
    const double py = yPixel(t);
    AppendLine(&svg, kLeft - kTickLength, py, kRight, py);
    AppendText(&labels, kLeft - 8, py + 4, "end", TickText(t, ya));
  }
  svg += "</g>\n<g class=\"ticks\">\n" + labels + "</g>\n";
  AppendPlotArea(&svg, " fill=\"none\" stroke=\"#444444\"");
  svg += "\n<g class=\"axis-titles\">\n";
  AppendText(&svg, (kLeft + kRight) / 2, kBottom + 44, "middle", xTitle);
  AppendText(&svg, 20, (kTop + kBottom) / 2, "middle", "value",
             " transform=\"rotate(-90 20 255)\"");
  svg += "</g>\n";
  kd_Flush(out, &svg);

  svg += "<g class=\"curves\" fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
         "clip-path=\"url(#plot-area)\">\n";
  std::string legend = "<g class=\"legend\">\n";
  size_t index = 0;
  for (const KdSeries& s : plotted) {
    for (const KdColumn& c : s.columns) {
      const char* color = kColors[index % kColorCount];
      const bool dashed = (index / kColorCount) % 2 == 1;
      svg += "<path stroke=\"";
      svg += color;
      svg += dashed ? "\" stroke-dasharray=\"6 3\" d=\"" : "\" d=\"";
      DrawColumn(s, c, xa, ya, options.steps, &svg);
      svg += "\"/>\n";
      kd_Flush(out, &svg);
      if (index < kLegendRows) {
        const double y = kLegendY + kLegendStep * static_cast<double>(index);
        const std::string stroke = std::string(" stroke=\"") + color + "\" stroke-width=\"2\"" +
                                   (dashed ? " stroke-dasharray=\"6 3\"" : "");
        AppendLine(&legend, kLegendX, y - 4, kLegendX + kLegendLine, y - 4, stroke);
        AppendText(&legend, kLegendX + kLegendLine + 6, y, "start", c.label);
      }
      ++index;
    }
  }
  if (index > kLegendRows) {
    AppendText(&legend, kLegendX, kLegendY + kLegendStep * kLegendRows, "start",
               "and " + std::to_string(index - kLegendRows) + " more");
  }
  svg += "</g>\n" + legend + "</g>\n</svg>\n";
  kd_Flush(out, &svg);
  return kKdExitOk;
}

int kd_Plot(const KavFileView* files, const KdOptions& options, FILE* out, FILE* err) {
  if (options.output.empty()) return kd_WritePlot(files[0], options, out, err);
  // Put in place as the program puts its results file; the file plotted is never written over.
  const char* name = options.output.c_str();
  OutputFile target;
  int error = rt_FindOutput(name, &target);
  if (error == 0 && rt_OutputIsFile(target, options.paths[0].c_str())) {
    std::fprintf(err, "kavdump: cannot write %s: it is the input file\n", name);
    return kKdExitUsage;
  }
  FILE* image = nullptr;
  if (error == 0) error = rt_OpenOutput(&target, &image);
  if (image == nullptr) {
    std::fprintf(err, "kavdump: cannot write %s: %s\n", name, std::strerror(error));
    return kKdExitUsage;
  }
  const int status = kd_WritePlot(files[0], options, image, err);
  // A write that failed is never taken for a whole image, whatever errno was left.
  const auto failure = [] { return errno != 0 ? errno : EIO; };
  error = std::ferror(image) != 0 ? failure() : 0;
  if (std::fclose(image) != 0 && error == 0) error = failure();
  if (status == kKdExitOk && error == 0) error = rt_PlaceOutput(&target);
  if (status == kKdExitOk && error == 0) return kKdExitOk;
  if (status == kKdExitOk) std::fprintf(err, "kavdump: cannot write %s: %s\n", name, std::strerror(error));
  const int removal = rt_RemoveTemporary(&target);
  if (removal != 0) {
    std::fprintf(err, "kavdump: cannot remove %s: %s\n", target.temporary, std::strerror(removal));
  }
  return kKdExitUsage;
}
