// kavdump end to end: the built tool run on files in a fresh temporary directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/kav_seed.h"
#include "tests/tools/kav_test_writer.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class KavdumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavdump_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    kav_SaveSeed("kavdump_" + name, bytes);
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Runs kavdump in the temporary directory with the arguments given, each quoted.
  ToolRun Kavdump(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir_.string() + "' && '" KAVDUMP_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir_ / "out.txt"), Slurp(dir_ / "err.txt")};
    return run;
  }

  fs::path dir_;
};

TEST_F(KavdumpTest, ListsTheDefaultRun) {
  const std::string file = Write("tavrin.kav", kavtest::DefaultRunFile());
  const ToolRun run = Kavdump({"tavrin.kav"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "rt_tout                      double           351 x 1          2808 bytes\n");
}

TEST_F(KavdumpTest, ListsNestedFieldsIndented) {
  const std::vector<kavtest::Spec> all = kavtest::RichVariables();
  Write("structs.kav", kavtest::File({all.end() - 3, all.end() - 1}));
  const ToolRun run = Kavdump({"structs.kav"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "rt_sigs                      struct           1 x 1            288 bytes\n"
            "  time                       double           4 x 1            32 bytes\n"
            "  signals                    struct           1 x 2            232 bytes\n"
            "    [0].values               double           4 x 1            32 bytes\n"
            "    [0].dimensions           double           1 x 1            8 bytes\n"
            "    [0].label                char             1 x 2            4 bytes\n"
            "    [0].title                char             1 x 1            2 bytes\n"
            "    [0].plotStyle            double           1 x 1            8 bytes\n"
            "    [1].values               double           2 x 2 x 4        128 bytes\n"
            "    [1].dimensions           double           1 x 2            16 bytes\n"
            "    [1].label                char             0 x 0            0 bytes\n"
            "    [1].title                char             1 x 1            2 bytes\n"
            "    [1].plotStyle            double           2 x 2 x 1        32 bytes\n"
            "  blockName                  char             1 x 12           24 bytes\n"
            "rt_xout                      struct           1 x 1            56 bytes\n"
            "  time                       double           0 x 0            0 bytes\n"
            "  signals                    struct           1 x 1            56 bytes\n"
            "    values                   int16            4 x 2            16 bytes\n"
            "    dimensions               double           1 x 1            8 bytes\n"
            "    label                    char             1 x 2            4 bytes\n"
            "    blockName                char             1 x 10           20 bytes\n"
            "    inReferencedModel        logical double   1 x 1            8 bytes\n");
}

TEST_F(KavdumpTest, ValuesReadBackExactly) {
  Write("tavrin.kav", kavtest::DefaultRunFile());
  const ToolRun run = Kavdump({"-v", "rt_tout", "tavrin.kav"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  const std::vector<double> times = kavtest::DefaultTimes();
  ASSERT_EQ(lines.size(), times.size());
  EXPECT_EQ(lines[1], "0.20000000000000001");
  EXPECT_EQ(lines.back(), "70");
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(std::strtod(lines[i].c_str(), nullptr), times[i]);
}

TEST_F(KavdumpTest, ValuesOfEveryKind) {
  Write("rich.kav", kavtest::File(kavtest::RichVariables()));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v_single", "1.5\n"},
      {"v_int8", "-128 -1 0 1 127\n"},
      {"v_int64", "-9223372036854775808\n9223372036854775807\n"},
      {"v_uint64", "18446744073709551615\n"},
      {"v_bool", "1\n0\n1\n"},
      {"v_cplx", "1+0.5i\n-2.5-0i\n"},
      {"v_empty", ""},
      {"rt_xout.signals.values", "1 -1\n2 -2\n3 -3\n4 -4\n"},
      {"rt_sigs.signals[1].plotStyle", "[:,:,0]\n0 0\n1 1\n"},
      {"rt_sigs.signals[0].label", "x1\n"},
      {"rt_sigs.signals[1].label", ""},
      {"rt_sigs.blockName", "tavrin/Scope\n"},
      {"rt_sigs.signals[1]",
       "values                       double           2 x 2 x 4        128 bytes\n"
       "dimensions                   double           1 x 2            16 bytes\n"
       "label                        char             0 x 0            0 bytes\n"
       "title                        char             1 x 1            2 bytes\n"
       "plotStyle                    double           2 x 2 x 1        32 bytes\n"},
  };
  for (const auto& [path, expected] : cases) {
    const ToolRun run = Kavdump({"-v", path, "rich.kav"});
    EXPECT_EQ(run.status, 0) << path;
    EXPECT_EQ(run.out, expected) << path;
    EXPECT_EQ(run.err, "") << path;
  }
}

TEST_F(KavdumpTest, CsvHasOneRowPerSample) {
  Write("tavrin.kav", kavtest::DefaultRunFile());
  const ToolRun run = Kavdump({"--csv", "rt_tout", "tavrin.kav"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 351u);
  EXPECT_EQ(lines.front(), "0");
  EXPECT_EQ(lines.back(), "70");

  Write("rich.kav", kavtest::File(kavtest::RichVariables()));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rt_sigs.signals[1].values", "0,0.5,1,1.5\n2,2.5,3,3.5\n4,4.5,5,5.5\n6,6.5,7,7.5\n"},
      {"rt_xout.signals.values", "1,-1\n2,-2\n3,-3\n4,-4\n"},
      {"v_cplx", "1,0.5\n-2.5,-0\n"},
      {"v_int8", "-128,-1,0,1,127\n"},
      {"v_empty", ""},
  };
  for (const auto& [path, expected] : cases) {
    const ToolRun csv = Kavdump({"--csv", path, "rich.kav"});
    EXPECT_EQ(csv.status, 0) << path;
    EXPECT_EQ(csv.out, expected) << path;
  }
}

TEST_F(KavdumpTest, CheckReportsTheFirstError) {
  Write("tavrin.kav", kavtest::DefaultRunFile());
  ToolRun run = Kavdump({"--check", "tavrin.kav"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "tavrin.kav: sound, 1 variable\n");
  Write("rich.kav", kavtest::File(kavtest::RichVariables(), true));
  EXPECT_EQ(Kavdump({"--check", "rich.kav"}).status, 0);

  std::vector<uint8_t> bad = kavtest::DefaultRunFile();
  bad.resize(2000);
  Write("bad.kav", bad);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "bad.kav"}, {"bad.kav"}, {"-v", "rt_tout", "bad.kav"}}) {
    run = Kavdump(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kavdump: bad.kav: byte offset 132: expected at most 1864 bytes of data after this tag, "
              "found a byte count of 2864\n");
  }
}

TEST_F(KavdumpTest, BadArgumentsAndUnreadableFilesExitWithTwo) {
  Write("tavrin.kav", kavtest::DefaultRunFile());
  fs::create_directory(dir_ / "adir");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "kavdump: missing FILE\n"},
      {{"--bogus", "tavrin.kav"}, "kavdump: unknown option --bogus\n"},
      {{"-v", "tavrin.kav"}, "kavdump: -v needs NAME and FILE\n"},
      {{"--csv", "rt_tout"}, "kavdump: --csv needs NAME and FILE\n"},
      {{"--check"}, "kavdump: --check needs FILE\n"},
      {{"--check", "a", "b"}, "kavdump: --check needs FILE\n"},
      {{"tavrin.kav", "extra"}, "kavdump: expected one FILE\n"},
      {{"--help", "tavrin.kav"}, "kavdump: unknown option --help\n"},
  };
  const ToolRun help = Kavdump({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kavdump FILE\n", 0), 0u);
  for (const auto& [args, message] : cases) {
    const ToolRun run = Kavdump(args);
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message + help.out);
  }

  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"missing.kav"}, "kavdump: cannot open missing.kav: No such file or directory\n"},
      {{"--check", "adir"}, "kavdump: cannot read adir: not a regular file\n"},
      {{"-v", "nope", "tavrin.kav"}, "kavdump: tavrin.kav: no variable named nope\n"},
      {{"-v", "rt_tout.x", "tavrin.kav"}, "kavdump: tavrin.kav: rt_tout is not a struct\n"},
  };
  for (const auto& [args, message] : refused) {
    const ToolRun run = Kavdump(args);
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_EQ(run.err, message);
  }

  Write("rich.kav", kavtest::File(kavtest::RichVariables()));
  for (const char* path : {"rt_sigs", "rt_sigs.signals[0]", "rt_sigs.blockName"}) {
    const ToolRun run = Kavdump({"--csv", path, "rich.kav"});
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_NE(run.err.find("not a numeric variable"), std::string::npos) << run.err;
  }
}

}  // namespace
