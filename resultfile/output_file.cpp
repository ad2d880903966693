#include "resultfile/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// As many symbolic links as the system itself follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// The temporary file's name is at most this much of the output's name and seven characters
// more, far below any system's limit for one name, however long the output's name is.
constexpr size_t kStemLength = 32;
constexpr const char kUniqueSuffix[] = ".XXXXXX";
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The mode a file made with open() would get: mkstemp makes its file private.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return kNewFileMode & ~mask;
}

// A new file beside out->path, made exclusively under the first free one of many unguessable
// names, with the owner and mode the file at path has or a new file would get.
int CreateTemporary(OutputFile* out, int* fd) {
  const char* slash = std::strrchr(out->path, '/');
  const size_t directory = slash == nullptr ? 0 : static_cast<size_t>(slash - out->path) + 1;
  size_t stem = std::strlen(out->path + directory);
  if (stem > kStemLength) {
    stem = kStemLength;
    // Not in the middle of a character of several bytes.
    while (stem > 0 && IsContinuationByte(out->path[directory + stem])) --stem;
  }
  if (directory + stem + sizeof kUniqueSuffix > kOutputPathSize) return ENAMETOOLONG;
  std::memcpy(out->temporary, out->path, directory + stem);
  std::memcpy(out->temporary + directory + stem, kUniqueSuffix, sizeof kUniqueSuffix);
  *fd = mkstemp(out->temporary);
  if (*fd < 0) {
    out->temporary[0] = '\0';
    return errno;
  }
  if (!out->exists) {
    (void)fchmod(*fd, NewFileMode());
    return 0;
  }
  // Only a privileged process may give the file away, and any may give it one of its own
  // groups; where neither is allowed the file stays the writer's.
  if (fchown(*fd, out->owner, out->group) != 0) {
    const int ignored = fchown(*fd, static_cast<uid_t>(-1), out->group);
    static_cast<void>(ignored);
  }
  (void)fchmod(*fd, out->mode & kPermissionBits);
  return 0;
}

// O_NONBLOCK makes the open of a FIFO without a reader fail at once; the writes block again.
int OpenInPlace(const char* path, int* fd) {
  *fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno;
  const int flags = fcntl(*fd, F_GETFL);
  if (flags < 0 || fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(*fd);
    return error;
  }
  return 0;
}

}  // namespace

int rt_FindOutput(const char* name, OutputFile* out) {
  out->temporary[0] = '\0';
  out->exists = false;
  out->inPlace = false;
  if (std::strlen(name) >= kOutputPathSize) return ENAMETOOLONG;
  std::memcpy(out->path, name, std::strlen(name) + 1);
  char target[kOutputPathSize];
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(out->path, &status) != 0) {
      return errno == ENOENT ? 0 : errno;  // nothing there yet: making it will tell
    }
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISLNK(status.st_mode)) {
      out->exists = true;
      out->inPlace = !S_ISREG(status.st_mode);
      out->device = status.st_dev;
      out->inode = status.st_ino;
      out->mode = status.st_mode;
      out->owner = status.st_uid;
      out->group = status.st_gid;
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    const ssize_t length = readlink(out->path, target, sizeof target);
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
    target[length] = '\0';
    // A relative target is relative to the directory that holds the link.
    const char* slash = std::strrchr(out->path, '/');
    const size_t directory =
        target[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - out->path) + 1;
    if (directory + static_cast<size_t>(length) >= kOutputPathSize) return ENAMETOOLONG;
    std::memcpy(out->path + directory, target, static_cast<size_t>(length) + 1);
  }
}

bool rt_OutputIsFile(const OutputFile& out, const char* path) {
  struct stat status {};
  return out.exists && stat(path, &status) == 0 && status.st_dev == out.device &&
         status.st_ino == out.inode;
}

int rt_OpenOutput(OutputFile* out, std::FILE** stream) {
  rt_IgnoreWriteSignals();
  *stream = nullptr;
  int fd = -1;
  const int error = out->inPlace ? OpenInPlace(out->path, &fd) : CreateTemporary(out, &fd);
  if (error != 0) return error;
  *stream = fdopen(fd, "wb");
  if (*stream != nullptr) return 0;
  const int code = errno;
  close(fd);
  (void)rt_RemoveTemporary(out);
  out->temporary[0] = '\0';
  return code;
}

int rt_PlaceOutput(OutputFile* out) {
  if (out->temporary[0] == '\0') return 0;
  if (std::rename(out->temporary, out->path) != 0) return errno;
  out->temporary[0] = '\0';
  return 0;
}

int rt_RemoveTemporary(OutputFile* out) {
  if (out->temporary[0] == '\0' || unlink(out->temporary) == 0 || errno == ENOENT) return 0;
  return errno;
}

int rt_RemoveOlderOutput(const OutputFile& out) {
  if (!out.exists || out.inPlace || unlink(out.path) == 0 || errno == ENOENT) return 0;
  return errno;
}

void rt_IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
