#include "model/model_logging.h"

#include <cstdint>

#include "logging/log_info.h"

LogInfo modelLogInfo;

namespace {

constexpr int32_t kMatrixFormat = 0;
constexpr int32_t kRowLimit = 1000;
constexpr int32_t kDecimation = 1;

}  // namespace

void rt_FillModelLogInfo(LogInfo* info) {
  *info = LogInfo{};
  info->logVarSet = nullptr;
  info->statePtrs = nullptr;
  info->outputPtrs = nullptr;
  info->extraPtrs = nullptr;
  info->format = kMatrixFormat;
  info->rowLimit = kRowLimit;
  info->decimation = kDecimation;
  info->nameModifier = "rt_";
  info->timeName = "tout";
  info->statesName = "";
  info->finalStatesName = "";
  info->outputNames = "";
  info->extraName = "";
  info->stateInfo = nullptr;
  info->outputInfo = nullptr;
  info->extraInfo = nullptr;
}
