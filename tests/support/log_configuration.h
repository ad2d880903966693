// The model's own logging configuration as the tests start from it, without the model's data.
#pragma once

#include "logging/log_info.h"

// Matrix format, the time alone as rt_tout, at most 1000 rows, every step; no set yet.
inline LogInfo TimeOnlyLogInfo() {
  LogInfo info{};
  info.format = kFormatMatrix;
  info.rowLimit = 1000;
  info.decimation = 1;
  info.nameModifier = "rt_";
  info.timeName = "tout";
  info.statesName = "";
  info.finalStatesName = "";
  info.outputNames = "";
  info.extraName = "";
  return info;
}
