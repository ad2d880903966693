// Running a program with the open hook (tests/support/open_hook.cpp) preloaded; the test's build
// defines TAVRIN_OPEN_HOOK_PATH as the hook's library.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// The arguments of /usr/bin/env that run program with args, the hook preloaded and the hook's
// settings ("TAVRIN_HOOK_PREFIX=plot.svg.", ...) in its environment alone.
inline std::vector<std::string> WithOpenHook(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& settings) {
  // A sanitizer's runtime wants to be loaded first, and the hook comes before it.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> command = {
      "LD_PRELOAD=" TAVRIN_OPEN_HOOK_PATH,
      "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? std::string(sanitizer) + ":" : "") +
          "verify_asan_link_order=0"};
  command.insert(command.end(), settings.begin(), settings.end());
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

inline constexpr const char* kEnvPath = "/usr/bin/env";
