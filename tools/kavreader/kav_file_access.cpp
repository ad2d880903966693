// Opening a results file by path: the POSIX calls that read its header, map the rest, keep the
// process alive when the mapped file shrinks, hand pages read back, and tell later whether the
// file changed.
//
// A read of a mapped page that the file no longer holds raises SIGBUS, whose default action
// ends the process. The handler here maps a page of zeros in the place of every page from the
// one read to the end of the mapping, marks the file changed and returns, so the read is done
// again and finds zeros; the caller reads on to its end and then reports the change
// (kav_CheckUnchanged) instead of what it read. Nothing unwinds through the handler and nothing
// jumps out of it, so every frame below it keeps what it owns. It calls sigaction and raise,
// which are async-signal-safe, and mmap, which here is the bare system call: it takes no lock
// and allocates nothing, and errno, the one thing it changes, is put back.
#include "tools/kavreader/kav_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "tools/kavreader/kav_alloc.h"
#include "tools/kavreader/kav_check.h"
#include "tools/kavreader/kav_message.h"

struct KavMapping {
  uintptr_t begin = 0;
  size_t length = 0;
  int descriptor = -1;  // kept open to see later whether the file changed
  off_t size = 0;       // the size and modification time the file had when it was opened
  timespec modified{};
  volatile sig_atomic_t vanished = 0;  // zeros took the place of pages the file lost
  std::atomic<KavMapping*> next{nullptr};
};

namespace {

static_assert(std::atomic<KavMapping*>::is_always_lock_free, "the handler walks the mappings");
static_assert(std::is_trivially_destructible_v<KavMapping>, "a mapping is released as it is");

// Every mapping open now, for the handler. Only a read of a mapping raises the signal, and the
// list never changes during one, so the handler always finds the list whole.
std::atomic<KavMapping*> mappings{nullptr};
uintptr_t pageSize = 0;
bool busHandlerInstalled = false;
struct sigaction previousBusAction;
KavMappedHook mappedHook = nullptr;

void OnBusError(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  // Only a fault (a code above 0) names the address that was read.
  const auto address = info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (KavMapping* m = mappings.load(); address != 0 && m != nullptr; m = m->next.load()) {
    if (address - m->begin >= m->length) continue;
    // The file now ends before this page, and so before every page after it.
    const uintptr_t page = address & ~(pageSize - 1);
    if (mmap(reinterpret_cast<void*>(page), m->begin + m->length - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      m->vanished = 1;
      errno = savedErrno;
      return;
    }
    break;
  }
  // Not a read of a mapped file, or no zeros could take the page's place: the disposition from
  // before takes the fault when the read is done again; a signal sent by kill is raised again.
  sigaction(SIGBUS, &previousBusAction, nullptr);
  if (info->si_code <= 0) raise(signal);
  errno = savedErrno;
}

void InstallBusHandler() {
  if (busHandlerInstalled) return;
  pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  busHandlerInstalled = sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

void Register(KavMapping* m) {
  m->next.store(mappings.load());
  mappings.store(m);
}

void Unregister(KavMapping* m) {
  std::atomic<KavMapping*>* link = &mappings;
  while (link->load() != m) link = &link->load()->next;
  link->store(m->next.load());
}

KavError CannotRead(const std::string& path, const char* why) {
  return kavreader::Compose(kKavIoError, 0, "cannot read ", path, ": ", why);
}

KavError Changed(const std::string& path) {
  return kavreader::Compose(kKavIoError, 0, path, ": the file changed while it was read");
}

}  // namespace

// Only a regular file is opened. Whatever else stands at the path is refused before it is
// opened, as opening it may wait (a FIFO that nobody writes, a terminal line), fail (a socket)
// or do something (some devices act when they are opened); O_NONBLOCK keeps the open of what
// took its place meanwhile from waiting, and O_NOCTTY a terminal from becoming the process's.
KavError kav_OpenPath(const std::string& path, KavFileView* file) {
  *file = KavFileView{};
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return kavreader::Compose(kKavIoError, 0, "cannot open ", path, ": ", std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) return CannotRead(path, "not a regular file");
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return kavreader::Compose(kKavIoError, 0, "cannot open ", path, ": ", std::strerror(errno));
  }
  if (fstat(fd, &status) != 0) {
    const int code = errno;
    close(fd);
    return CannotRead(path, std::strerror(code));
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return CannotRead(path, "not a regular file");
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size > std::numeric_limits<size_t>::max()) {
    close(fd);
    return CannotRead(path, "file too large");
  }
  // The header alone decides whether the rest is worth looking at.
  uint8_t header[kKavHeaderSize] = {};
  const size_t wanted = size < kKavHeaderSize ? static_cast<size_t>(size) : kKavHeaderSize;
  for (size_t got = 0; got < wanted;) {
    const ssize_t n = pread(fd, header + got, wanted - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = errno;
      close(fd);
      // The end came before the size fstat gave a moment ago.
      return n == 0 ? Changed(path) : CannotRead(path, std::strerror(code));
    }
    got += static_cast<size_t>(n);
  }
  KavError error = kavreader::CheckHeader(header, static_cast<size_t>(size), &file->header);
  if (error.kind != kKavOk) {
    close(fd);
    return error;
  }
  void* block = kavreader::Allocate(sizeof(KavMapping));
  if (block == nullptr) {
    close(fd);
    KavError memory;
    memory.kind = kKavMemoryError;
    memory.message = "not enough memory to open the file";
    return memory;
  }
  void* mapping = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) {
    const int code = errno;
    close(fd);
    kavreader::Release(block);
    return kavreader::Compose(kKavIoError, 0, "cannot map ", path, ": ", std::strerror(code));
  }
  auto* m = new (block) KavMapping;
  m->begin = reinterpret_cast<uintptr_t>(mapping);
  m->length = static_cast<size_t>(size);
  m->descriptor = fd;
  m->size = status.st_size;
  m->modified = status.st_mtim;
  InstallBusHandler();
  Register(m);
  // The check reads the file once from start to end.
  (void)madvise(mapping, m->length, MADV_SEQUENTIAL);
  file->mapping = m;
  file->bytes = static_cast<const uint8_t*>(mapping);
  file->size = m->length;
  file->header.text = std::string_view(static_cast<const char*>(mapping), kKavHeaderTextSize);
  if (mappedHook != nullptr) mappedHook(path);
  error = kavreader::CheckVariables(file);
  // A fault found in what changed while it was checked is no fault of the file.
  KavError change = kav_CheckUnchanged(*file, path);
  if (change.kind != kKavOk) return change;
  return error;
}

KavError kav_CheckUnchanged(const KavFileView& file, const std::string& path) {
  const KavMapping* m = file.mapping;
  if (m == nullptr) return {};
  struct stat now {};
  if (fstat(m->descriptor, &now) != 0) return CannotRead(path, std::strerror(errno));
  if (m->vanished != 0 || now.st_size != m->size || now.st_mtim.tv_sec != m->modified.tv_sec ||
      now.st_mtim.tv_nsec != m->modified.tv_nsec) {
    return Changed(path);
  }
  return {};
}

void kav_Close(KavFileView* file) {
  if (KavMapping* m = file->mapping) {
    Unregister(m);
    munmap(reinterpret_cast<void*>(m->begin), m->length);
    close(m->descriptor);
    kavreader::Release(m);
  }
  *file = KavFileView{};
}

void kav_ReleasePages(const KavFileView& file, size_t from, size_t to) {
  const KavMapping* m = file.mapping;
  if (m == nullptr || from >= to || to > m->length) return;
  // Pages only read from a private mapping of the file: the system drops them and maps the
  // file's bytes again on the next read (and zeros where the handler put them).
  const uintptr_t first = (m->begin + from + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t last = (m->begin + to) & ~(pageSize - 1);
  if (first < last) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

KavMappedHook kav_SetMappedHook(KavMappedHook hook) {
  const KavMappedHook previous = mappedHook;
  mappedHook = hook;
  return previous;
}
