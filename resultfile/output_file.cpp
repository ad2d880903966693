// Putting an output file in place: the name looked up (links, shared directories, /proc, FIFOs
// and devices), an exclusive temporary beside it, the rename over it, and removals. Every POSIX
// call of it is here.
#include "resultfile/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// As many symbolic links as the system itself follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// The temporary file's name is at most this much of the output's name and seven characters
// more, far below any system's limit for one name, however long the output's name is.
constexpr size_t kStemLength = 32;
constexpr const char kUniqueSuffix[] = ".XXXXXX";
constexpr size_t kUniqueLength = sizeof kUniqueSuffix - 2;
constexpr char kUniqueCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint64_t kUniqueBase = sizeof kUniqueCharacters - 1;
// Names tried before the directory is taken to be full of them: as many as the C library tries.
constexpr int kUniqueTries = 62 * 62 * 62;
// What a new file keeps of the mode of the one it replaces: the permissions alone. A
// set-user-ID, set-group-ID or sticky bit was given to the older content, not to this.
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kNewFileMode = 0666;
// The file system of /proc, as statfs names it.
constexpr long kProcFileSystem = 0x9fa0;
constexpr const char* kForeignLinkText = "a link of another user in a shared directory";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the part of path that names the directory of its last name, with the slash; 0
// for a name in the working directory.
size_t DirectoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// The mode a file made with open() would get: the temporary is made private.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return kNewFileMode & ~mask;
}

// The next of a sequence that nobody can foresee: seeded from the system's randomness (or, where
// it has none to give, from the clock and the process), then stepped as splitmix64 does.
uint64_t NextRandom() {
  static uint64_t state = 0;
  static bool seeded = false;
  if (!seeded) {
    if (getentropy(&state, sizeof state) != 0) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      state = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
              static_cast<uint64_t>(getpid()) << 48;
    }
    seeded = true;
  }
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Makes a new file at name, its last characters drawn anew until a name is free. O_EXCL makes
// the name the process's own: a file or a link that anyone put there first, even a moment
// before, is neither opened nor followed, and the next name is tried instead.
int CreateExclusively(char* name, int* fd) {
  char* unique = name + std::strlen(name) - kUniqueLength;
  for (int tries = 0; tries < kUniqueTries; ++tries) {
    uint64_t bits = NextRandom();
    for (size_t i = 0; i < kUniqueLength; ++i, bits /= kUniqueBase) {
      unique[i] = kUniqueCharacters[bits % kUniqueBase];
    }
    *fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (*fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// A new file beside out->path, made exclusively under the first free one of many unguessable
// names, with the owner and mode the file at path has or a new file would get.
int CreateTemporary(OutputFile* out, int* fd) {
  const size_t directory = DirectoryLength(out->path);
  size_t stem = std::strlen(out->path + directory);
  if (stem > kStemLength) {
    stem = kStemLength;
    // Not in the middle of a character of several bytes.
    while (stem > 0 && IsContinuationByte(out->path[directory + stem])) --stem;
  }
  if (directory + stem + sizeof kUniqueSuffix > kOutputPathSize) return ENAMETOOLONG;
  std::memcpy(out->temporary, out->path, directory + stem);
  std::memcpy(out->temporary + directory + stem, kUniqueSuffix, sizeof kUniqueSuffix);
  const int error = CreateExclusively(out->temporary, fd);
  if (error != 0) {
    out->temporary[0] = '\0';
    return error;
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

// O_NONBLOCK makes the open of a FIFO without a reader fail at once; the writes block again. A
// regular file met here is the one a link of /proc stands for, written from its start.
int OpenInPlace(const char* path, int* fd) {
  *fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno;
  struct stat status {};
  const int flags = fcntl(*fd, F_GETFL);
  if (flags < 0 || fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || fstat(*fd, &status) != 0 ||
      (S_ISREG(status.st_mode) && ftruncate(*fd, 0) != 0)) {
    const int error = errno;
    close(*fd);
    return error;
  }
  return 0;
}

// The status of the directory that holds path's last name, and whether it is of /proc.
bool StatDirectory(const char* path, struct stat* status, bool* ofProc) {
  char directory[kOutputPathSize] = ".";
  const size_t length = DirectoryLength(path);
  if (length > 0) {
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  struct statfs system {};
  if (stat(directory, status) != 0 || statfs(directory, &system) != 0) return false;
  *ofProc = system.f_type == kProcFileSystem;
  return true;
}

// The kernel's rule for the links it follows itself, when its protection of shared directories
// is on: a link in a sticky, world-writable directory is followed only when the follower or the
// directory's owner owns it.
bool MayFollow(const struct stat& link, const struct stat& directory) {
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (directory.st_mode & shared) != shared || link.st_uid == geteuid() ||
         link.st_uid == directory.st_uid;
}

void Record(OutputFile* out, const struct stat& status, bool inPlace) {
  out->exists = true;
  out->inPlace = inPlace;
  out->device = status.st_dev;
  out->inode = status.st_ino;
  out->mode = status.st_mode;
  out->owner = status.st_uid;
  out->group = status.st_gid;
}

}  // namespace

// The links of the name are read here, not left to the kernel, so that the file they lead to is
// the one replaced; the kernel's protection of shared directories never sees them, so its rule
// is applied here to each, whether the kernel's protection is on or not. A link of /proc is
// the other way round: its text ("pipe:[..]", a name followed by " (deleted)") does not name
// what it stands for, so it is left to the kernel and what it stands for is written in place.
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
      Record(out, status, !S_ISREG(status.st_mode));
      return 0;
    }
    struct stat directory {};
    bool ofProc = false;
    if (!StatDirectory(out->path, &directory, &ofProc)) return errno;
    if (!MayFollow(status, directory)) return kOutputForeignLink;
    if (ofProc) {
      struct stat file {};
      if (stat(out->path, &file) != 0) return errno;
      if (S_ISDIR(file.st_mode)) return EISDIR;
      Record(out, file, true);
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    const ssize_t length = readlink(out->path, target, sizeof target);
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
    target[length] = '\0';
    // A relative target is relative to the directory that holds the link.
    const size_t kept = target[0] == '/' ? 0 : DirectoryLength(out->path);
    if (kept + static_cast<size_t>(length) >= kOutputPathSize) return ENAMETOOLONG;
    std::memcpy(out->path + kept, target, static_cast<size_t>(length) + 1);
  }
}

const char* rt_OutputErrorText(int error) {
  return error == kOutputForeignLink ? kForeignLinkText : std::strerror(error);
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
  if (!out.exists) return 0;
  if (out.inPlace) {
    // A regular file met in place is an open file that a link of /proc stands for, perhaps
    // without a name: emptied, as it cannot be removed.
    if (!S_ISREG(out.mode) || truncate(out.path, 0) == 0) return 0;
    return errno;
  }
  if (unlink(out.path) == 0 || errno == ENOENT) return 0;
  return errno;
}

void rt_IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
