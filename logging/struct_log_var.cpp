// Structure log variables: making one with its signals struct and constant items, appending a
// sample, and releasing them.
#include "logging/struct_log_var.h"

#include <cstdio>
#include <cstring>

#include "logging/log_alloc.h"
#include "logging/log_append.h"
#include "logging/log_info.h"
#include "resultfile/kav_format.h"

// Each name fills a slot of kNameSize bytes, padded with zeros, because SetShape copies whole
// slots.
const char kStructFieldNames[kStructFieldCount][kNameSize] = {"time", "signals", "blockName"};
// nFields counts from the front of this table, so the optional names stand last: a title makes
// four fields, and plot styles on top of it make five.
const char kSignalsFieldNames[kSignalsFieldCount][kNameSize] = {"values", "dimensions", "label",
                                                                "title", "plotStyle"};
// The first three names are the same as in the table above; the fourth and fifth serve signals
// described by block names.
const char kSignalsFieldNamesWithBlockNames[kSignalsFieldCount][kNameSize] = {
    "values", "dimensions", "label", "blockName", "inReferencedModel"};

namespace {

// Characters are stored as 16-bit integers, and the array class marks them as text.
constexpr int32_t kCharTypeId = kTypeInt16;
constexpr uint32_t kCharSize = 2;
constexpr uint32_t kDoubleSize = 8;

static_assert(sizeof(LogVarHeader) % kDoubleSize == 0,
              "item arrays place their data right after the items");

// These point at whole table slots. A shorter string literal in their place would make SetShape
// read past its end.
const char* const kTimeSlot = kStructFieldNames[0];
const char* const kBlockNameSlot = kStructFieldNames[2];
const char* const kDimensionsSlot = kSignalsFieldNames[1];
const char* const kLabelSlot = kSignalsFieldNames[2];
const char* const kTitleSlot = kSignalsFieldNames[3];
const char* const kPlotStyleSlot = kSignalsFieldNames[4];
const char* const kInReferencedModelSlot = kSignalsFieldNamesWithBlockNames[4];

// With multiple 8, 13 gives (13 + 7) / 8 * 8 = 16, and 16 stays 16. multiple must not be 0.
size_t RoundUp(size_t bytes, size_t multiple) { return (bytes + multiple - 1) / multiple * multiple; }

// A null text counts as empty, so a signal without a label still gets an item, of 0 rows and 0
// columns.
size_t TextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

// The items, then their data from the next multiple of alignment on, in one zeroed block.
LogVarHeader* AllocItems(int32_t count, size_t dataBytes, size_t alignment, unsigned char** data) {
  // Items and data share a block, so releasing the items pointer frees both. The data must never
  // be released separately.
  const size_t dataStart = RoundUp(static_cast<size_t>(count) * sizeof(LogVarHeader), alignment);
  unsigned char* block = static_cast<unsigned char*>(rt_AllocZeroed(1, dataStart + dataBytes));
  *data = block != nullptr ? block + dataStart : nullptr;
  return reinterpret_cast<LogVarHeader*>(block);
}

// slot must be one of the kNameSize-byte table entries. The shape starts out as one dimension of
// nCols; callers that need another one overwrite it afterwards.
void SetShape(LogVarHeader* item, const char* slot, int32_t nRows, int32_t nCols) {
  std::memcpy(item->name, slot, kNameSize);
  item->nRows = nRows;
  item->nCols = nCols;
  item->dimCount = 1;
  item->dimensions[0] = nCols;
}

void SetDoubleType(LogVarHeader* item) {
  item->dataTypeId = kTypeDouble;
  item->arrayClass = kClassDouble;
  item->elementSize = kDoubleSize;
}

// Characters are kept as 16-bit codes of their bytes taken as signed.
unsigned char* FillTextItem(LogVarHeader* item, const char* slot, const char* text, size_t length,
                            unsigned char* data) {
  const int32_t len = static_cast<int32_t>(length);
  // An empty text becomes 0 by 0 rather than one row of no columns.
  SetShape(item, slot, len > 0 ? 1 : 0, len);
  item->dataTypeId = kCharTypeId;
  item->arrayClass = kClassChar;
  item->elementSize = kCharSize;
  item->realData = data;
  for (size_t k = 0; k < length; ++k) {
    // Going through signed char gives the same code on every platform, whether or not its char is
    // signed: the byte 0xE9 becomes -23.
    const int16_t code = static_cast<signed char>(text[k]);
    std::memcpy(data + k * kCharSize, &code, kCharSize);
  }
  // The first free byte after this text, so that a caller can pack texts one behind the other:
  // "ab" moves it on by 4 bytes.
  return data + length * kCharSize;
}

// Copied as bytes, since the data lie in a raw block and not in an array of doubles.
void StoreDouble(unsigned char* data, size_t index, double value) {
  std::memcpy(data + index * kDoubleSize, &value, kDoubleSize);
}

// Items whose data are the first total values, as doubles, after them in one zeroed block.
LogVarHeader* AllocDoubleItems(int32_t count, const int32_t* values, size_t total,
                               unsigned char** data) {
  LogVarHeader* items = AllocItems(count, total * kDoubleSize, kDoubleSize, data);
  if (items != nullptr) {
    for (size_t k = 0; k < total; ++k) {
      // The values are 32-bit integers, and a double holds each of them exactly.
      StoreDouble(*data, k, values[k]);
    }
  }
  return items;
}

// Only these member combinations give field names that match the fields written.
const char* DescriptionRefusal(const SignalInfo* si) {
  if (si->count < 0) {
    return "the signal count is negative";
  }
  if (si->labels == nullptr) {
    return "the signal description has no labels";
  }
  // The fields are counted in the order of the name table. Plot styles without a title would make
  // a fourth field, and the fourth name is "title".
  if (si->plotStyles != nullptr && si->title == nullptr) {
    return "plot styles are given without a title";
  }
  if (si->title != nullptr && si->blockNames != nullptr) {
    return "a title and block names are given together";
  }
  if (si->inReferencedModel != nullptr && si->blockNames == nullptr) {
    return "inReferencedModel flags are given without block names";
  }
  if (si->title != nullptr && si->titleLengths != nullptr) {
    // Summed in 64 bits, so that many large lengths cannot overflow and slip under the title's
    // length.
    int64_t sum = 0;
    for (int32_t i = 0; i < si->count; ++i) {
      if (si->titleLengths[i] < 0) {
        return "a title length is negative";
      }
      sum += si->titleLengths[i];
    }
    // BuildTitleItems reads and stores exactly these lengths from a title and a block sized by the
    // title alone, so a larger sum would run past both. A smaller sum just leaves the rest of the
    // title unused.
    if (sum > static_cast<int64_t>(std::strlen(si->title))) {
      return "the title lengths add up to more than the title";
    }
  }
  return nullptr;
}

// Without a list of dimension counts every signal has one dimension.
int32_t DimCountOf(const SignalInfo* si, int32_t i) {
  return si->dimCounts != nullptr ? si->dimCounts[i] : 1;
}

bool BuildValueVars(LogInfo* info, double finalTime, double stepSize, const char** errorSlot,
                    SignalsStruct* s, int32_t rowLimit, int32_t decimation, double sampleTime,
                    const SignalInfo* si) {
  // tail is the link to fill next, which keeps the variables in signal order without walking the
  // chain. rt_UpdateStructLogVar relies on that order.
  LogVar** tail = &s->valueVars;
  int32_t dimOffset = 0;
  for (int32_t i = 0; i < si->count; ++i) {
    const int32_t dimCount = DimCountOf(si, i);
    // Made unregistered (the last argument is 0): the signals struct owns these variables, and
    // they must not also stand in the set's own list.
    LogVar* var = rt_NewLogVar(
        info, finalTime, stepSize, errorSlot, "values",
        si->typeIds != nullptr ? si->typeIds[i] : kTypeDouble,
        si->conversions != nullptr ? &si->conversions[i] : nullptr,
        si->complexity != nullptr ? si->complexity[i] : 0,
        si->framed != nullptr ? si->framed[i] : 0, si->widths[i], dimCount,
        si->dimensions + dimOffset, rowLimit, decimation, sampleTime, 0);
    // The variables made so far are already linked into s, and the caller releases them from
    // there.
    if (var == nullptr) {
      return false;
    }
    *tail = var;
    tail = &var->next;
    // The dimensions of all signals are packed one after another. With dimension counts 1, 2 and 1
    // the signals start at entries 0, 1 and 3.
    dimOffset += dimCount;
  }
  return true;
}

bool BuildDimensionItems(SignalsStruct* s, const SignalInfo* si) {
  size_t total = 0;
  for (int32_t i = 0; i < si->count; ++i) {
    total += static_cast<size_t>(DimCountOf(si, i));
  }
  unsigned char* data = nullptr;
  // Stored in s at once, so that ReleaseSignals finds the block if a later step fails.
  s->dimensionItems = AllocDoubleItems(si->count, si->dimensions, total, &data);
  if (s->dimensionItems == nullptr) {
    return false;
  }
  size_t offset = 0;
  for (int32_t i = 0; i < si->count; ++i) {
    const int32_t dimCount = DimCountOf(si, i);
    LogVarHeader* item = &s->dimensionItems[i];
    // Each item is one row holding the signal's dimensions: a 2 by 4 signal gives a 1 by 2 item
    // with the values 2 and 4.
    SetShape(item, kDimensionsSlot, 1, dimCount);
    SetDoubleType(item);
    item->realData = data + offset * kDoubleSize;
    offset += static_cast<size_t>(dimCount);
  }
  s->nFields += 1;
  return true;
}

bool BuildTextItems(LogVarHeader** items, const char* slot, const char* const* texts,
                    int32_t count) {
  // The first pass adds up the lengths and the second fills the block. Both use TextLength, so the
  // texts fit exactly.
  size_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    total += TextLength(texts[i]);
  }
  unsigned char* data = nullptr;
  *items = AllocItems(count, total * kCharSize, kCharSize, &data);
  if (*items == nullptr) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    data = FillTextItem(&(*items)[i], slot, texts[i], TextLength(texts[i]), data);
  }
  return true;
}

bool BuildPlotStyleItems(SignalsStruct* s, const SignalInfo* si) {
  size_t total = 0;
  // There is one style for each element of a signal, so the widths and not the signal count give
  // the size.
  for (int32_t i = 0; i < si->count; ++i) {
    total += static_cast<size_t>(si->widths[i]);
  }
  unsigned char* data = nullptr;
  s->plotStyleItems = AllocDoubleItems(si->count, si->plotStyles, total, &data);
  if (s->plotStyleItems == nullptr) {
    return false;
  }
  size_t offset = 0;
  int32_t dimOffset = 0;
  for (int32_t i = 0; i < si->count; ++i) {
    const int32_t width = si->widths[i];
    const int32_t dimCount = DimCountOf(si, i);
    LogVarHeader* item = &s->plotStyleItems[i];
    SetShape(item, kPlotStyleSlot, width > 0 ? 1 : 0, width);
    SetDoubleType(item);
    // Replaces the single dimension set by SetShape with the signal's own. A 2 by 3 signal keeps
    // nCols 6 but gets the dimensions 2 and 3.
    item->dimCount = dimCount;
    item->dimensions[0] = si->dimensions[dimOffset];
    if (dimCount == 2) {
      item->dimensions[1] = si->dimensions[dimOffset + 1];
    }
    item->realData = data + offset * kDoubleSize;
    offset += static_cast<size_t>(width);
    dimOffset += dimCount;
  }
  s->nFields += 1;
  return true;
}

bool BuildTitleItems(SignalsStruct* s, const SignalInfo* si) {
  const size_t titleLength = std::strlen(si->title);
  unsigned char* data = nullptr;
  s->titleItems = AllocItems(si->count, titleLength * kCharSize, kCharSize, &data);
  if (s->titleItems == nullptr) {
    return false;
  }
  unsigned char* next = data;
  const char* text = si->title;
  for (int32_t i = 0; i < si->count; ++i) {
    // With lengths, the title is cut into consecutive pieces: "SpeedTorque" with lengths 5 and 6
    // gives "Speed" and "Torque".
    if (si->titleLengths != nullptr) {
      const size_t n = static_cast<size_t>(si->titleLengths[i]);
      next = FillTextItem(&s->titleItems[i], kTitleSlot, text, n, next);
      text += n;
    } else {
      // Without lengths every signal has the whole title. All items point at the one copy at the
      // start of the data, which each turn writes again with the same codes.
      FillTextItem(&s->titleItems[i], kTitleSlot, si->title, titleLength, data);
    }
  }
  s->nFields += 1;
  return true;
}

bool BuildInReferencedModelItems(SignalsStruct* s, const SignalInfo* si) {
  unsigned char* data = nullptr;
  s->inReferencedModelItems =
      AllocItems(si->count, static_cast<size_t>(si->count) * kDoubleSize, kDoubleSize, &data);
  if (s->inReferencedModelItems == nullptr) {
    return false;
  }
  for (int32_t i = 0; i < si->count; ++i) {
    LogVarHeader* item = &s->inReferencedModelItems[i];
    SetShape(item, kInReferencedModelSlot, 1, 1);
    SetDoubleType(item);
    // Stored as a double but marked logical, so the flag and not the element type says that this
    // is a truth value.
    item->logicalFlag = kLogicalFlag;
    item->framed = 0;
    item->frameLength = 1;
    StoreDouble(data, static_cast<size_t>(i), static_cast<double>(si->inReferencedModel[i]));
    item->realData = data + static_cast<size_t>(i) * kDoubleSize;
  }
  s->nFields += 1;
  return true;
}

// Stops at the first failure and leaves what was built in s for the caller to release. Each part
// that succeeds adds one to nFields.
bool BuildItems(SignalsStruct* s, const SignalInfo* si) {
  if (!BuildDimensionItems(s, si)) {
    return false;
  }
  if (si->labels != nullptr) {
    if (!BuildTextItems(&s->labelItems, kLabelSlot, si->labels, si->count)) {
      return false;
    }
    s->nFields += 1;
  }
  if (si->plotStyles != nullptr && !BuildPlotStyleItems(s, si)) {
    return false;
  }
  if (si->title != nullptr && !BuildTitleItems(s, si)) {
    return false;
  }
  if (si->blockNames != nullptr) {
    if (!BuildTextItems(&s->blockNameItems, kBlockNameSlot, si->blockNames, si->count)) {
      return false;
    }
    s->nFields += 1;
    // The choice depends on block names alone, as DescriptionRefusal has ruled out a title beside
    // them.
    s->fieldNames = kSignalsFieldNamesWithBlockNames;
  } else {
    s->fieldNames = kSignalsFieldNames;
  }
  if (si->inReferencedModel != nullptr && !BuildInReferencedModelItems(s, si)) {
    return false;
  }
  return true;
}

// The pointer is cleared because a failed rt_BuildSignalsStruct releases the signals, and
// rt_CreateStructLogVar then releases them again through FreeOne. Without this the second pass
// would free the same blocks twice.
void ReleaseItemArray(LogVarHeader** items) {
  rt_Release(*items);
  *items = nullptr;
}

void ReleaseSignals(SignalsStruct* s) {
  rt_ReleaseLogVars(s->valueVars);
  s->valueVars = nullptr;
  ReleaseItemArray(&s->dimensionItems);
  ReleaseItemArray(&s->labelItems);
  ReleaseItemArray(&s->plotStyleItems);
  ReleaseItemArray(&s->titleItems);
  ReleaseItemArray(&s->blockNameItems);
  ReleaseItemArray(&s->inReferencedModelItems);
}

void FreeOne(StructLogVar* var) {
  // logTime tells what timeItem points at: a full log variable with its own buffer, or a bare
  // header in a single block.
  if (var->logTime == 1) {
    rt_ReleaseLogVars(static_cast<LogVar*>(var->timeItem));
  } else {
    rt_Release(var->timeItem);
  }
  ReleaseSignals(&var->signalsStruct);
  rt_Release(var->blockNameItem);
  rt_Release(var);
}

// Stands in for the time when it is not logged, so that the time field exists but is empty: 0
// rows, 0 columns and no dimensions.
LogVarHeader* NewPlaceholderTimeItem() {
  LogVarHeader* item = static_cast<LogVarHeader*>(rt_AllocZeroed(1, sizeof(LogVarHeader)));
  if (item != nullptr) {
    SetShape(item, kTimeSlot, 0, 0);
    item->dimCount = 0;
    item->dimensions[0] = 0;
    SetDoubleType(item);
  }
  return item;
}

LogVarHeader* NewBlockNameItem(const char* blockName) {
  const size_t length = std::strlen(blockName);
  unsigned char* data = nullptr;
  LogVarHeader* item = AllocItems(1, length * kCharSize, kCharSize, &data);
  if (item != nullptr) {
    FillTextItem(item, kBlockNameSlot, blockName, length, data);
  }
  return item;
}

}  // namespace

const char* rt_BuildSignalsStruct(LogInfo* info, double finalTime, double stepSize,
                                  const char** errorSlot, StructLogVar* var, int32_t rowLimit,
                                  int32_t decimation, double sampleTime,
                                  const SignalInfo* signalInfo) {
  *errorSlot = nullptr;
  // var must already have its name, which the messages below print.
  SignalsStruct* s = &var->signalsStruct;
  // Starts at 1 for the values field; BuildItems counts the others.
  s->nFields = 1;
  s->numSignals = signalInfo->count;
  bool built = false;
  if (const char* refusal = DescriptionRefusal(signalInfo)) {
    std::fprintf(stderr, "*** Cannot log variable %s: %s.\n", var->name, refusal);
    *errorSlot = kInvalidLoggingConfig;
  } else {
    // The value variables come first because rt_NewLogVar refuses a dimension count other than 1
    // or 2. The items built after them use those counts without a check.
    built = BuildValueVars(info, finalTime, stepSize, errorSlot, s, rowLimit, decimation,
                           sampleTime, signalInfo) &&
            BuildItems(s, signalInfo);
  }
  if (built) {
    return nullptr;
  }
  std::fprintf(stderr, "*** Error creating signals structure in the struct log variable %s\n",
               var->name);
  // rt_NewLogVar leaves its own text, but a failed item allocation leaves none. The slot was
  // cleared on entry so that the two can be told apart.
  if (*errorSlot == nullptr) {
    *errorSlot = kMemoryAllocationError;
  }
  ReleaseSignals(s);
  return *errorSlot;
}

StructLogVar* rt_CreateStructLogVar(LogInfo* info, double finalTime, double stepSize,
                                    const char** errorSlot, const char* name, int32_t logTime,
                                    int32_t rowLimit, int32_t decimation, double sampleTime,
                                    const SignalInfo* signalInfo, const char* blockName) {
  *errorSlot = nullptr;
  StructLogVar* var = static_cast<StructLogVar*>(rt_AllocZeroed(1, sizeof(StructLogVar)));
  bool created = false;
  if (var != nullptr) {
    // The time and signals fields, present in every structure log variable; a block name adds the
    // third.
    var->nFields = 2;
    rt_ModifyLogVarName(info, name, var->name);
    if (logTime) {
      const int32_t oneColumn[1] = {1};
      var->timeItem = rt_NewLogVar(info, finalTime, stepSize, errorSlot, kTimeSlot, kTypeDouble,
                                   nullptr, 0, 0, 1, 1, oneColumn, rowLimit, decimation,
                                   sampleTime, 0);
    } else {
      var->timeItem = NewPlaceholderTimeItem();
    }
    created = var->timeItem != nullptr;
    if (created) {
      // Set only once the time variable exists, so that FreeOne never takes a missing one for a
      // log variable. Any nonzero argument becomes 1, the value that FreeOne and
      // rt_UpdateStructLogVar test for.
      var->logTime = logTime ? 1 : 0;
    }
    // Without a description the signals struct stays zeroed, and an update then appends at most
    // the time.
    if (created && signalInfo != nullptr) {
      created = rt_BuildSignalsStruct(info, finalTime, stepSize, errorSlot, var, rowLimit,
                                      decimation, sampleTime, signalInfo) == nullptr;
    }
    if (created && blockName != nullptr) {
      var->blockNameItem = NewBlockNameItem(blockName);
      created = var->blockNameItem != nullptr;
      var->nFields += created ? 1 : 0;
    }
  }
  if (!created) {
    std::fprintf(stderr, "*** Error creating log variable %s\n", name);
    if (*errorSlot == nullptr) {
      *errorSlot = kMemoryAllocationError;
    }
    // FreeOne copes with a record at any stage, as the parts not yet made are null in the zeroed
    // block.
    if (var != nullptr) {
      FreeOne(var);
    }
    return nullptr;
  }
  // Linked last, so the set's list holds complete variables only. Without a set the caller alone
  // holds the pointer.
  if (info != nullptr && info->logVarSet != nullptr) {
    rt_AppendToChain(&info->logVarSet->structLogVarList, var);
  }
  return var;
}

StructLogVar* rt_NewStructLogVar(LogInfo* info, double finalTime, double stepSize,
                                 const char** errorSlot, const char* name, int32_t logTime,
                                 int32_t rowLimit, int32_t decimation, double sampleTime,
                                 const SignalInfo* signalInfo, const char* blockName) {
  return rt_CreateStructLogVar(info, finalTime, stepSize, errorSlot, name, logTime, rowLimit,
                               decimation, sampleTime, signalInfo, blockName);
}

void rt_UpdateStructLogVar(StructLogVar* var, const double* time, const void* data) {
  if (var->logTime == 1) {
    rt_AppendLogVarSample(static_cast<LogVar*>(var->timeItem), time);
  }
  // data holds the samples of all signals back to back, in the order of the description. The
  // position is kept in bytes because the element types may differ, and it moves on even when
  // decimation drops a sample.
  const unsigned char* position = static_cast<const unsigned char*>(data);
  for (LogVar* values = var->signalsStruct.valueVars; values != nullptr; values = values->next) {
    rt_AppendLogVarSample(values, position);
    // Each signal's block is exactly what the append reads.
    position += rt_LogSampleBytes(values);
  }
}

void rt_FreeStructLogVars(StructLogVar* head) {
  while (head != nullptr) {
    // Read before FreeOne releases the record that holds the link.
    StructLogVar* next = head->next;
    FreeOne(head);
    head = next;
  }
}
