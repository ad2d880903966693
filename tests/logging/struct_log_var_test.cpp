// Structure log variables: the items each signal description gives, refused descriptions,
// every allocation failure undone, and the update of one block of signals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logging/log_append.h"
#include "logging/struct_log_var.h"
#include "tests/logging/log_test_support.h"

namespace {

using logtest::ElementAt;
using logtest::LoggingTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Adds structure variables to the fixture, with a signal description that the tests use as it is
// or change in one respect.
class StructLogVarTest : public LoggingTest {
 protected:
  // The structure variables go first, because the base TearDown ends by comparing the live count.
  void TearDown() override {
    rt_FreeStructLogVars(set_.structLogVarList);
    set_.structLogVarList = nullptr;
    LoggingTest::TearDown();
  }

  // Fixed settings: 70 s at 0.2 s, at most 1000 rows, decimation 1, which gives 351 rows. Tests
  // vary only the signals, whether time is logged and the block's name.
  StructLogVar* Create(const SignalInfo* si, int32_t logTime, const char* blockName = nullptr) {
    return rt_CreateStructLogVar(&info_, 70.0, 0.2, &error_, "grp", logTime, 1000, 1, 0.2, si,
                                 blockName);
  }

  // Two signals: a 3 x 4 matrix and a scalar, with a title, its lengths and plot styles.
  const int32_t widths_[2] = {12, 1};
  const int32_t dimCounts_[2] = {2, 1};
  // The dimensions of the signals lie end to end, and dimCounts_ says how many belong to each: the
  // matrix takes 3 and 4, the scalar the last 1.
  const int32_t dimensions_[3] = {3, 4, 1};
  const char* const labels_[2] = {"", "b\xC3"};
  // Cuts the title AB into one character per signal.
  const int32_t titleLengths_[2] = {1, 1};
  // One style per column over both signals, 12 + 1 = 13. The values equal their positions, so a
  // wrong offset for the second signal shows at once.
  const int32_t plotStyles_[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Not const, so that a test can clear a field. A copy still points to the fixture's arrays,
  // which is fine as long as it does not outlive the test.
  SignalInfo titled_{2,       widths_, dimCounts_,    dimensions_, nullptr, nullptr,     nullptr,
                     labels_, "AB",    titleLengths_, plotStyles_, nullptr, nullptr,     nullptr};
};

// Reads an item's text back as 16-bit codes. The count comes from nCols, as the text carries no
// terminator; an item of 0 columns gives an empty list without its data pointer being read.
std::vector<uint16_t> Codes(const LogVarHeader& item) {
  std::vector<uint16_t> codes;
  for (int32_t k = 0; k < item.nCols; ++k) {
    codes.push_back(ElementAt<uint16_t>(item.realData, k));
  }
  return codes;
}

// The numbers have to start at the first byte after the last header, so headers and data form one
// contiguous block. The first item's pointer is enough to check that.
void ExpectDataRightAfterItems(const LogVarHeader* items, int32_t count) {
  const auto* end = reinterpret_cast<const unsigned char*>(items + count);
  EXPECT_EQ(static_cast<const unsigned char*>(items[0].realData), end);
}

// Walks through a complete description: two signals, a title with lengths, plot styles and logged
// time. It follows the items from the time variable to the last plot style.
TEST_F(StructLogVarTest, TitledSignalsGetTheirItems) {
  StructLogVar* var = Create(&titled_, 1);
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(error_, nullptr);
  EXPECT_EQ(set_.structLogVarList, var);
  EXPECT_STREQ(var->name, "rt_grp");
  // The time and the signals. The block's name would be the third, as a later test shows.
  EXPECT_EQ(var->nFields, 2);
  EXPECT_EQ(var->logTime, 1);
  // The cast is valid because time is logged here, which makes the time item a full log variable.
  // Without logged time it has to be read as a plain header.
  const auto* time = static_cast<const LogVar*>(var->timeItem);
  EXPECT_STREQ(time->name, "time");
  EXPECT_EQ(time->nRows, 351);
  EXPECT_EQ(var->blockNameItem, nullptr);

  const SignalsStruct& s = var->signalsStruct;
  // The values, dimensions, label, title and plotStyle fields. Leaving out the plot styles lowers
  // the count to 4.
  EXPECT_EQ(s.nFields, 5);
  EXPECT_EQ(s.numSignals, 2);
  EXPECT_EQ(s.fieldNames, kSignalsFieldNames);
  ASSERT_NE(s.valueVars, nullptr);
  EXPECT_STREQ(s.valueVars->name, "values");
  EXPECT_EQ(s.valueVars->nCols, 12);
  EXPECT_EQ(s.valueVars->dimCount, 2);
  // The value variables form a chain of their own in signal order, while the other fields are
  // arrays indexed by signal.
  ASSERT_NE(s.valueVars->next, nullptr);
  EXPECT_STREQ(s.valueVars->next->name, "values");
  EXPECT_EQ(s.valueVars->next->next, nullptr);
  EXPECT_EQ(s.blockNameItems, nullptr);
  EXPECT_EQ(s.inReferencedModelItems, nullptr);

  const LogVarHeader* dims = s.dimensionItems;
  ExpectDataRightAfterItems(dims, 2);
  EXPECT_STREQ(dims[0].name, "dimensions");
  EXPECT_EQ(dims[0].nRows, 1);
  // The item is a row vector that holds the signal's dimensions as doubles. Its own width is
  // therefore 2, the number of dimensions; the 3 and the 4 are its data.
  EXPECT_EQ(dims[0].nCols, 2);
  EXPECT_EQ(dims[0].dimCount, 1);
  EXPECT_EQ(dims[0].dimensions[0], 2);
  EXPECT_EQ(dims[0].dataTypeId, 0);
  EXPECT_EQ(dims[0].arrayClass, 6);
  EXPECT_EQ(dims[0].elementSize, 8u);
  EXPECT_EQ(dims[0].imagData, nullptr);
  EXPECT_EQ(ElementAt<double>(dims[0].realData, 0), 3.0);
  EXPECT_EQ(ElementAt<double>(dims[0].realData, 1), 4.0);
  EXPECT_EQ(dims[1].nCols, 1);
  EXPECT_EQ(ElementAt<double>(dims[1].realData, 0), 1.0);

  const LogVarHeader* labels = s.labelItems;
  EXPECT_STREQ(labels[0].name, "label");
  EXPECT_EQ(labels[0].nRows, 0);
  EXPECT_EQ(labels[0].nCols, 0);
  EXPECT_EQ(labels[1].nRows, 1);
  EXPECT_EQ(labels[1].nCols, 2);
  EXPECT_EQ(labels[1].dimensions[0], 2);
  EXPECT_EQ(labels[1].dataTypeId, 4);
  // As a number, type id 4 has class 10. Text uses the same two-byte type but class 4, so the
  // class is what tells characters from numbers.
  EXPECT_EQ(labels[1].arrayClass, 4);
  EXPECT_EQ(labels[1].elementSize, 2u);
  // The byte 0xC3 is widened as a signed char: 195 is read as -61, and -61 in 16 bits is 65536 -
  // 61 = 65475. A change to unsigned widening would give 195 here.
  EXPECT_EQ(Codes(labels[1]), (std::vector<uint16_t>{98, 65475}));

  const LogVarHeader* titles = s.titleItems;
  EXPECT_STREQ(titles[0].name, "title");
  EXPECT_EQ(Codes(titles[0]), (std::vector<uint16_t>{'A'}));
  EXPECT_EQ(Codes(titles[1]), (std::vector<uint16_t>{'B'}));

  const LogVarHeader* styles = s.plotStyleItems;
  ExpectDataRightAfterItems(styles, 2);
  EXPECT_STREQ(styles[0].name, "plotStyle");
  EXPECT_EQ(styles[0].nRows, 1);
  EXPECT_EQ(styles[0].nCols, 12);
  // A style item takes the shape of its signal, 3 by 4, unlike the dimensions item, which is a
  // flat row.
  EXPECT_EQ(styles[0].dimCount, 2);
  EXPECT_EQ(styles[0].dimensions[0], 3);
  EXPECT_EQ(styles[0].dimensions[1], 4);
  EXPECT_EQ(ElementAt<double>(styles[0].realData, 11), 11.0);
  EXPECT_EQ(styles[1].dimCount, 1);
  EXPECT_EQ(styles[1].dimensions[0], 1);
  // The second signal's styles start after the 12 of the first, so its only one is number 12.
  EXPECT_EQ(ElementAt<double>(styles[1].realData, 0), 12.0);
  for (const LogVarHeader* items : {dims, labels, titles, styles}) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(items[i].logicalFlag, 0u);
      EXPECT_EQ(items[i].complexFlag, 0u);
    }
  }
}

// With no lengths there is nothing to cut by, so the title AB goes whole to both signals instead
// of being split between them.
TEST_F(StructLogVarTest, TitleWithoutLengthsIsEverySignalsTitle) {
  titled_.titleLengths = nullptr;
  titled_.plotStyles = nullptr;
  StructLogVar* var = Create(&titled_, 0);
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(var->signalsStruct.nFields, 4);
  EXPECT_EQ(var->signalsStruct.plotStyleItems, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Codes(var->signalsStruct.titleItems[i]), (std::vector<uint16_t>{'A', 'B'}));
  }
}

// Block names take the place of a title, and the field names come from a second list so that
// positions 3 and 4 are named after what they hold.
TEST_F(StructLogVarTest, BlockNamesAndFlagsUseTheirOwnFieldNames) {
  const char* const blocks[2] = {"Gain", nullptr};
  const uint8_t flags[2] = {1, 0};
  SignalInfo si = titled_;
  // The title has to go because it is refused together with block names, and the plot styles
  // because they are refused without a title.
  si.title = nullptr;
  si.titleLengths = nullptr;
  si.plotStyles = nullptr;
  si.blockNames = blocks;
  si.inReferencedModel = flags;
  StructLogVar* var = Create(&si, 0, "top/blk");
  ASSERT_NE(var, nullptr);
  // Counts the time field although time is not logged: the placeholder item still fills its place.
  EXPECT_EQ(var->nFields, 3);
  const SignalsStruct& s = var->signalsStruct;
  EXPECT_EQ(s.nFields, 5);
  EXPECT_EQ(s.fieldNames, kSignalsFieldNamesWithBlockNames);
  EXPECT_STREQ(s.fieldNames[3], "blockName");
  EXPECT_STREQ(s.fieldNames[4], "inReferencedModel");
  EXPECT_STREQ(s.blockNameItems[0].name, "blockName");
  EXPECT_EQ(Codes(s.blockNameItems[0]), (std::vector<uint16_t>{'G', 'a', 'i', 'n'}));
  // A signal whose block name is null keeps its item, 0 by 0, so the array can still be indexed by
  // signal.
  EXPECT_EQ(s.blockNameItems[1].nRows, 0);
  EXPECT_EQ(s.blockNameItems[1].nCols, 0);
  const LogVarHeader* ref = s.inReferencedModelItems;
  ExpectDataRightAfterItems(ref, 2);
  EXPECT_STREQ(ref[0].name, "inReferencedModel");
  EXPECT_EQ(ref[0].nRows, 1);
  EXPECT_EQ(ref[0].nCols, 1);
  // Marked as logical, yet stored as doubles like the other number items, so the flag has to be
  // read as a double and not as the byte it was given as.
  EXPECT_EQ(ref[0].logicalFlag, 512u);
  EXPECT_EQ(ref[0].frameLength, 1);
  EXPECT_EQ(ElementAt<double>(ref[0].realData, 0), 1.0);
  EXPECT_EQ(ElementAt<double>(ref[1].realData, 0), 0.0);

  // One name for the whole variable, passed beside the description. It is separate from
  // blockNameItems, which holds one per signal.
  const LogVarHeader* block = var->blockNameItem;
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block->name, "blockName");
  EXPECT_EQ(block->nRows, 1);
  EXPECT_EQ(block->nCols, 7);
  EXPECT_EQ(block->dimensions[0], 7);
  EXPECT_EQ(block->dataTypeId, 4);
  EXPECT_EQ(Codes(*block), (std::vector<uint16_t>{'t', 'o', 'p', '/', 'b', 'l', 'k'}));
}

// Time left out and signals missing are both valid. The time item is still present, so that a
// reader can follow the pointer without a test, and it is typed as an empty double.
TEST_F(StructLogVarTest, WithoutTimeTheTimeItemIsAnEmptyPlaceholder) {
  StructLogVar* var = Create(nullptr, 0);
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(var->logTime, 0);
  const LogVarHeader* time = var->timeItem;
  ASSERT_NE(time, nullptr);
  EXPECT_STREQ(time->name, "time");
  EXPECT_EQ(time->nRows, 0);
  EXPECT_EQ(time->nCols, 0);
  EXPECT_EQ(time->dimCount, 0);
  EXPECT_EQ(time->realData, nullptr);
  EXPECT_EQ(time->imagData, nullptr);
  EXPECT_EQ(time->dataTypeId, 0);
  EXPECT_EQ(time->arrayClass, 6);
  EXPECT_EQ(time->elementSize, 8u);
  EXPECT_EQ(var->signalsStruct.nFields, 0);
  EXPECT_EQ(var->signalsStruct.numSignals, 0);
  EXPECT_EQ(var->signalsStruct.valueVars, nullptr);

  // Chained in the order of creation, under the second entry point as well.
  StructLogVar* second =
      rt_NewStructLogVar(&info_, 70.0, 0.2, &error_, "two", 0, 1000, 1, 0.2, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(var->next, second);
  EXPECT_STREQ(second->name, "rt_two");
}

// Allocations 3 to 6 complete two value variables, so the seventh is the record of the third. Both
// finished variables, the placeholder and the outer record have to be released again.
TEST_F(StructLogVarTest, FailingThirdOfFourValueVariablesUndoesTheWholeVariable) {
  const int32_t widths[4] = {1, 1, 1, 1};
  const int32_t dims[4] = {1, 1, 1, 1};
  const char* const labels[4] = {"a", "b", "c", "d"};
  const SignalInfo si{4,      widths,  nullptr, dims,    nullptr, nullptr, nullptr,
                      labels, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // The record, the placeholder time item, then two allocations per value variable.
  rt_AllocFailNth(7);
  CaptureStderr();
  StructLogVar* var = Create(&si, 0);
  // The messages come from the inside out as the failure passes up. The middle one uses the
  // modified name rt_grp, the last one the name the caller gave.
  EXPECT_EQ(GetCapturedStderr(),
            "*** Error allocating memory for logging values\n"
            "*** Error creating signals structure in the struct log variable rt_grp\n"
            "*** Error creating log variable grp\n");
  EXPECT_EQ(var, nullptr);
  EXPECT_STREQ(error_, "Memory allocation error");
  EXPECT_EQ(set_.structLogVarList, nullptr);
  EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
}

using StructLogVarSweep = logtest::AllocationSweep<StructLogVarTest>;

// The number of allocations is not written down: n rises until a creation succeeds, which means
// that it has passed the last one. New allocations are thus covered without a change here.
TEST_P(StructLogVarSweep, EveryAllocationFailureLeavesNothing) {
  const char* const blocks[2] = {"x", "y"};
  const uint8_t flags[2] = {0, 1};
  SignalInfo withBlocks = titled_;
  // The title lengths stay set; without a title they are ignored, and the creation still succeeds
  // in the end.
  withBlocks.title = nullptr;
  withBlocks.plotStyles = nullptr;
  withBlocks.blockNames = blocks;
  withBlocks.inReferencedModel = flags;
  for (const SignalInfo* si : {&titled_, &withBlocks}) {
    for (int64_t n = 1;; ++n) {
      ArmFailure(n);
      CaptureStderr();
      // Time and a block name are both asked for, so that their allocations are part of the sweep.
      StructLogVar* var = Create(si, 1, "blk");
      const std::string err = GetCapturedStderr();
      // Disarmed before the checks, since in the second mode allocations would otherwise go on
      // failing from n onwards.
      rt_AllocFailNth(0);
      if (var != nullptr) {
        EXPECT_EQ(err, "");
        // Guards against a seam that never fails: creation would then succeed at n = 1 and the
        // loop would have tested nothing.
        EXPECT_GT(n, 10);
        // Freed before the next description starts, because its first failing pass compares the
        // live count with the one at the start.
        rt_FreeStructLogVars(set_.structLogVarList);
        set_.structLogVarList = nullptr;
        break;
      }
      EXPECT_STREQ(error_, "Memory allocation error") << n;
      EXPECT_EQ(set_.structLogVarList, nullptr) << n;
      EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_) << n;
      // The earlier lines depend on which allocation failed; only this last one is common to the
      // passes.
      const std::string last = "*** Error creating log variable grp\n";
      // Has to stop the test: with a shorter text the subtraction below would wrap around and
      // substr would throw.
      ASSERT_GE(err.size(), last.size()) << n;
      EXPECT_EQ(err.substr(err.size() - last.size()), last) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, StructLogVarSweep, testing::Values(false, true), logtest::SweepName);

TEST_F(StructLogVarTest, DescriptionsThatWouldMisnameTheFieldsAreRefused) {
  const char* const blocks[2] = {"x", "y"};
  const uint8_t flags[2] = {1, 1};
  // Adds up to 3, one more than the two characters of AB.
  const int32_t longTitle[2] = {2, 1};
  // Adds up to 2, which is exactly the title's length. A check of the sum alone would accept it,
  // so the sign has to be checked for each length.
  const int32_t negative[2] = {3, -1};
  struct Case {
    const char* reason;
    SignalInfo si;
  };
  std::vector<Case> cases;
  // Starts again from titled_ for each case, so that no change carries over from the one before.
  SignalInfo si = titled_;
  si.labels = nullptr;
  cases.push_back({"the signal description has no labels", si});
  si = titled_;
  si.title = nullptr;
  cases.push_back({"plot styles are given without a title", si});
  si = titled_;
  si.blockNames = blocks;
  cases.push_back({"a title and block names are given together", si});
  si = titled_;
  si.title = nullptr;
  // Cleared with the title; otherwise the styles without a title would be a second reason to
  // refuse the description.
  si.plotStyles = nullptr;
  si.inReferencedModel = flags;
  cases.push_back({"inReferencedModel flags are given without block names", si});
  si = titled_;
  si.titleLengths = longTitle;
  cases.push_back({"the title lengths add up to more than the title", si});
  si = titled_;
  si.titleLengths = negative;
  cases.push_back({"a title length is negative", si});
  si = titled_;
  si.count = -1;
  cases.push_back({"the signal count is negative", si});
  for (const Case& c : cases) {
    CaptureStderr();
    StructLogVar* var = Create(&c.si, 1);
    EXPECT_EQ(GetCapturedStderr(),
              std::string("*** Cannot log variable rt_grp: ") + c.reason +
                  ".\n"
                  "*** Error creating signals structure in the struct log variable rt_grp\n"
                  "*** Error creating log variable grp\n");
    EXPECT_EQ(var, nullptr);
    // The cause keeps its own error text on the way up, although the two messages after it are the
    // same as for a failed allocation.
    EXPECT_STREQ(error_, kInvalidLoggingConfig);
    EXPECT_EQ(rt_AllocLiveCount(), liveAtStart_);
  }
}

// Three signals share one block without gaps: p takes bytes 0 to 15, q 16 to 19 and r 20 and 21.
// The update finds each signal by adding up the sizes of those before it, so a wrong size for one
// shifts the ones that follow.
TEST_F(StructLogVarTest, UpdateStepsThroughOneBlockSignalBySignal) {
  const int32_t widths[3] = {2, 1, 2};
  const int32_t dims[3] = {2, 1, 2};
  // The types as stored. The type in which r arrives stands only in its conversion.
  const int32_t types[3] = {kTypeDouble, kTypeInt16, kTypeDouble};
  const int32_t complexity[3] = {0, 1, 0};
  const char* const labels[3] = {"p", "q", "r"};
  // r arrives as int8 and is stored as double: its part of the block is two bytes.
  const DataTypeConvert conversions[3] = {{0, kTypeDouble, kTypeDouble, 1.0, 0, 0.0},
                                          {0, kTypeInt16, kTypeInt16, 1.0, 0, 0.0},
                                          {1, kTypeDouble, kTypeInt8, 1.0, 0, 0.0}};
  const SignalInfo si{3,      widths,  nullptr, dims,    types,   complexity, nullptr,
                      labels, nullptr, nullptr, nullptr, nullptr, nullptr,    conversions};
  StructLogVar* var = Create(&si, 1);
  ASSERT_NE(var, nullptr);
  struct Block {
    double p[2];
    // A single complex element: the real part, then the imaginary part.
    int16_t q[2];
    int8_t r[2];
  } block{{1.5, 2.5}, {7, -7}, {-4, 5}};
  const double t = 0.4;
  rt_UpdateStructLogVar(var, &t, &block);
  // With decimation 1 the first update is kept and lands in row 0, so the checks read from the
  // start of each buffer.
  EXPECT_EQ(ElementAt<double>(var->timeItem->realData, 0), 0.4);
  const LogVar* p = var->signalsStruct.valueVars;
  const LogVar* q = p->next;
  const LogVar* r = q->next;
  EXPECT_EQ(ElementAt<double>(p->realData, 0), 1.5);
  EXPECT_EQ(ElementAt<double>(p->realData, 1), 2.5);
  EXPECT_EQ(ElementAt<int16_t>(q->realData, 0), 7);
  // The pair that lay side by side in the block ends up in two separate buffers.
  EXPECT_EQ(ElementAt<int16_t>(q->imagData, 0), -7);
  // Slope 1, exponent 0 and bias 0 leave the value as it is, so only the type changes, from int8
  // to double.
  EXPECT_EQ(ElementAt<double>(r->realData, 0), -4.0);
  EXPECT_EQ(ElementAt<double>(r->realData, 1), 5.0);
}

}  // namespace
