// The appends of a plan's last group, kept out of the step's own code.
#include "logging/log_step.h"

void rt_AppendPlannedOther(const LogAppend* append, const double* time) {
  if (append->how == kPlanSegments) {
    const LogSegments* states = static_cast<const LogSegments*>(append->source);
    rt_AppendLogVarSegments(append->var, states->segments, states->counts, states->count);
  } else {
    rt_AppendLogVarSample(append->var, append->source != nullptr ? append->source : time);
  }
}
