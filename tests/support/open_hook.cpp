// A library preloaded into a program under test, to act at the one moment a test cannot reach
// from outside: just before the program's first open that creates a file whose name (its last
// part) begins with TAVRIN_HOOK_PREFIX. There it does what another process could do at that
// moment: with TAVRIN_HOOK_LINK it makes a symbolic link to that path under the very name being
// opened; with TAVRIN_HOOK_CUT it cuts the file at that path to 4096 bytes. Then the open goes
// on as the program asked.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr off_t kCutSize = 4096;

bool done = false;

void BeforeOpen(const char* path, int flags) {
  const char* prefix = std::getenv("TAVRIN_HOOK_PREFIX");
  if (done || (flags & O_CREAT) == 0 || prefix == nullptr) return;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  if (std::strncmp(name, prefix, std::strlen(prefix)) != 0) return;
  done = true;
  if (const char* link = std::getenv("TAVRIN_HOOK_LINK")) {
    static_cast<void>(symlink(link, path));
  }
  if (const char* cut = std::getenv("TAVRIN_HOOK_CUT")) {
    static_cast<void>(truncate(cut, kCutSize));
  }
}

// The mode argument is there only when a file may be created.
int Forward(const char* symbol, const char* path, int flags, va_list args) {
  const mode_t mode =
      (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  BeforeOpen(path, flags);
  const auto next = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, symbol));
  return next(path, flags, mode);
}

}  // namespace

// Both names the C library gives an open of a path, so that the program's calls meet the hook
// whichever its headers chose.
extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Forward("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Forward("open64", path, flags, args);
  va_end(args);
  return fd;
}
