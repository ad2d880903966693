// Opening a results file by path: the POSIX calls that read its header and map the rest.
#include "tools/kavreader/kav_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "tools/kavreader/kav_check.h"

namespace {

KavError IoError(std::string message) {
  KavError error;
  error.kind = kKavIoError;
  error.message = std::move(message);
  return error;
}

}  // namespace

KavError kav_OpenPath(const std::string& path, KavFileView* file) {
  *file = KavFileView{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError("cannot open " + path + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int code = errno;
    close(fd);
    return IoError("cannot read " + path + ": " + std::strerror(code));
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return IoError("cannot read " + path + ": not a regular file");
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size > std::numeric_limits<size_t>::max()) {
    close(fd);
    return IoError("cannot read " + path + ": file too large");
  }
  // The header alone decides whether the rest is worth looking at.
  uint8_t header[kKavHeaderSize] = {};
  const size_t wanted = size < kKavHeaderSize ? static_cast<size_t>(size) : kKavHeaderSize;
  size_t got = 0;
  while (got < wanted) {
    const ssize_t n = pread(fd, header + got, wanted - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != wanted) {
    close(fd);
    return IoError("cannot read " + path + ": read " + std::to_string(got) + " of " +
                   std::to_string(size) + " bytes");
  }
  KavError error = kavreader::CheckHeader(header, static_cast<size_t>(size), &file->header);
  if (error.kind != kKavOk) {
    close(fd);
    return error;
  }
  void* mapping = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  const int code = errno;
  close(fd);
  if (mapping == MAP_FAILED) return IoError("cannot map " + path + ": " + std::strerror(code));
  // The walk reads the file once from start to end.
  (void)madvise(mapping, static_cast<size_t>(size), MADV_SEQUENTIAL);
  file->mapping = mapping;
  file->bytes = static_cast<const uint8_t*>(mapping);
  file->size = static_cast<size_t>(size);
  file->header.text = std::string_view(static_cast<const char*>(mapping), kKavHeaderTextSize);
  return kavreader::CheckVariables(file);
}

void kav_Close(KavFileView* file) {
  if (file->mapping != nullptr) munmap(file->mapping, file->size);
  *file = KavFileView{};
}
