// kavdump's input files: one that is no results file at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kav_test_writer.h"
#include "tests/tools/kavdump_run.h"

namespace {

class KavdumpInputTest : public KavdumpRun {};

TEST_F(KavdumpInputTest, AFileThatIsNoResultsFileSaysSo) {
  std::string table = "time,x\n";
  for (int i = 0; i < 20; ++i) table += std::to_string(i) + ",0.5\n";
  const std::string text = Write("table_bad.kav", std::vector<uint8_t>(table.begin(), table.end()));
  const std::string shortFile = Write("short_bad.kav", std::vector<uint8_t>(10, 'K'));
  const std::string sound = Write("tavrin.kav", kavtest::DefaultRunFile());
  const std::string none = ": not a results file (expected the header text to begin with \"KAVREN\")\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{text}, 1, text + none},
      {{"--check", text}, 1, text + none},
      {{"-v", "x", text}, 1, text + none},
      {{"--csv", "x", text}, 1, text + none},
      {{"--plot", "x", text}, 1, text + none},
      {{"--compare", sound, text}, 2, text + none},
      {{"--check", shortFile}, 1,
       shortFile + ": not a results file (expected a 128-byte header, but the file has only 10 bytes)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = Kavdump(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kavdump: " + c.err);
  }
}

}  // namespace
