// kavdump's usage lines, which --help and every usage error print, and the rest of --help.
#pragma once

extern const char kKdUsageLines[];
extern const char kKdHelpText[];
