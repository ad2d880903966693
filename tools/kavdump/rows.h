// Which samples -v, --csv and --stats show of what a NAME names: every one, or those that --at,
// --from and --to pick by their time.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kavdump/kavdump.h"
#include "tools/kavdump/series.h"

// The samples picked, and their time when they have one.
struct KdRows {
  bool timed = false;  // the time of sample r is value r of time
  KavDataView time;
  bool at = false;     // --at: the one sample `sample`, when found
  bool found = false;
  uint64_t sample = 0;
  KdWindow window;
};

// The time of the samples of a numeric matrix at path (as kd_Resolve gives it): the time of the
// structure it is a part of (kd_EnclosingTime), or for a variable the file's time variable
// (--time NAME, else rt_tout) when it is a real vector of a value per sample; rt_tout itself is
// its own. False when it has none.
[[nodiscard]] bool kd_TimeOf(const KavFileView& file, const std::string& path, const KavMatrixView& m,
                             const std::string& timeName, KavDataView* time);

// The samples of a series of `samples` samples that the options pick, with time null when it
// has none. False with error when --at, --from or --to is given and there is no time to pick by.
[[nodiscard]] bool kd_PickRows(const KdOptions& options, const std::string& name, const KavDataView* time,
                               uint64_t samples, KdRows* rows, std::string* error);

// Whether sample r is picked.
[[nodiscard]] bool kd_Picked(const KdRows& rows, uint64_t r);
