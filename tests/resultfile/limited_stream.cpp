#include "tests/resultfile/limited_stream.h"

#include <algorithm>

namespace {

ssize_t LimitedWrite(void* cookie, const char* buf, size_t size) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  const size_t room = sink->limit - std::min(sink->limit, sink->accepted.size());
  const size_t taken = std::min(room, size);
  sink->accepted.insert(sink->accepted.end(), buf, buf + taken);
  if (sink->forward != nullptr && taken > 0) std::fwrite(buf, 1, taken, sink->forward);
  return static_cast<ssize_t>(taken);
}

int LimitedClose(void* cookie) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  sink->closed = true;
  if (sink->forward != nullptr) std::fclose(sink->forward);
  sink->forward = nullptr;
  return 0;
}

}  // namespace

std::FILE* OpenLimitedStream(LimitedSink* sink, size_t bufferSize) {
  cookie_io_functions_t functions{};
  functions.write = LimitedWrite;
  functions.close = LimitedClose;
  std::FILE* fp = fopencookie(sink, "wb", functions);
  if (fp == nullptr) return nullptr;
  if (bufferSize == 0) {
    setvbuf(fp, nullptr, _IONBF, 0);
  } else {
    setvbuf(fp, nullptr, _IOFBF, bufferSize);
  }
  return fp;
}
