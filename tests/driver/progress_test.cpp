// The progress line's text: its fields for a run with a final time and for an endless one, and
// what fits in the room the terminal gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/progress.h"
#include "driver/rt_model.h"

namespace {

struct ProgressCase {
  const char* name;
  ProgressFigures figures;
  size_t size;
  const char* line;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class ProgressLine : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLine, ShowsTheFiguresOfTheRun) {
  char text[256];
  std::memset(text, 'x', sizeof text);
  const ProgressCase& c = GetParam();
  const size_t length = rt_FormatProgress(c.figures, text, c.size);
  EXPECT_STREQ(text, c.line);
  EXPECT_EQ(length, std::strlen(c.line));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLine,
    ::testing::Values(
        ProgressCase{"Start", {0.2, 70.0, 1, 1.0}, 256,
                     "[----------]   0%  0:05:49 left  0:00:01 elapsed  t = 0.2 s  1 steps"},
        ProgressCase{"Half", {35.0, 70.0, 175, 1.5}, 256,
                     "[#####-----]  50%  0:00:02 left  0:00:02 elapsed  t = 35.0 s  175 steps"},
        ProgressCase{"Long", {2e7, 2e8, 100000000, 4000.0}, 256,
                     "[#---------]  10%  10:00:00 left  1:06:40 elapsed  t = 20000000.0 s  "
                     "100000000 steps"},
        ProgressCase{"PastTheFinalTime", {70.2, 70.0, 351, 2.0}, 256,
                     "[##########] 100%  0:00:00 left  0:00:02 elapsed  t = 70.2 s  351 steps"},
        ProgressCase{"EstimateBeyondBound", {1.0, 1e300, 5, 1.0}, 256,
                     "[----------]   0%  over 99999 h left  0:00:01 elapsed  t = 1.0 s  5 steps"},
        ProgressCase{"Forever", {400.0, kRunForever, 2000, 2.0}, 256,
                     "t = 400.0 s  2000 steps  1000 steps/s  Ctrl-C stops the run"},
        // Whole fields only: with room for 59 characters the last one is left out, and at
        // exactly its length it is in.
        ProgressCase{"FieldLeftOut", {400.0, kRunForever, 2000, 2.0}, 59,
                     "t = 400.0 s  2000 steps  1000 steps/s"},
        ProgressCase{"FieldJustFits", {400.0, kRunForever, 2000, 2.0}, 60,
                     "t = 400.0 s  2000 steps  1000 steps/s  Ctrl-C stops the run"},
        ProgressCase{"FirstFieldCut", {400.0, kRunForever, 2000, 2.0}, 6, "t = 4"}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

}  // namespace
