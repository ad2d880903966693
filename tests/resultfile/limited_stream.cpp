// Standard streams over a sink that refuses writes after a set number of bytes.
#include "tests/resultfile/limited_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Backs standard streams with a LimitedSink in memory through fopencookie, so stdio calls end in
// the functions here. Writes append to accepted until limit is reached, and reads walk through the
// same bytes from readPosition. The sink is not copied, so it must outlive the stream.
ssize_t LimitedWrite(void* cookie, const char* buf, size_t size) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  // Taking the smaller value keeps the subtraction from going below zero. With limit 95 and 90
  // bytes accepted, a write of 8 takes 5, and the short count makes stdio report an error.
  const size_t room = sink->limit - std::min(sink->limit, sink->accepted.size());
  const size_t taken = std::min(room, size);
  sink->accepted.insert(sink->accepted.end(), buf, buf + taken);
  if (sink->forward != nullptr && taken > 0) std::fwrite(buf, 1, taken, sink->forward);
  return static_cast<ssize_t>(taken);
}

ssize_t LimitedRead(void* cookie, char* buf, size_t size) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  // Returning 0 means end of file to stdio, not a read error.
  if (sink->refuseReads) return 0;
  const size_t available = sink->accepted.size() - std::min(sink->accepted.size(), sink->readPosition);
  const size_t given = std::min(available, size);
  if (given > 0) std::memcpy(buf, sink->accepted.data() + sink->readPosition, given);
  sink->readPosition += given;
  return static_cast<ssize_t>(given);
}

// Only the rewind that finalising makes: back to the start.
int LimitedSeek(void* cookie, off64_t* offset, int whence) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  if (whence != SEEK_SET || *offset != 0) return -1;
  sink->readPosition = 0;
  return 0;
}

// Clearing forward after closing it leaves no dangling pointer in the sink, which lives on for the
// test to inspect.
int LimitedClose(void* cookie) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  sink->closed = true;
  if (sink->forward != nullptr) std::fclose(sink->forward);
  sink->forward = nullptr;
  return 0;
}

std::FILE* Open(LimitedSink* sink, size_t bufferSize, const char* mode,
                cookie_io_functions_t functions) {
  std::FILE* fp = fopencookie(sink, mode, functions);
  if (fp == nullptr) return nullptr;
  // setvbuf must come before any other operation on the stream.
  if (bufferSize == 0) {
    setvbuf(fp, nullptr, _IONBF, 0);
  } else {
    setvbuf(fp, nullptr, _IOFBF, bufferSize);
  }
  return fp;
}

}  // namespace

std::FILE* OpenLimitedStream(LimitedSink* sink, size_t bufferSize) {
  cookie_io_functions_t functions{};
  functions.write = LimitedWrite;
  functions.close = LimitedClose;
  return Open(sink, bufferSize, "wb", functions);
}

std::FILE* OpenLimitedScratchStream(LimitedSink* sink, size_t bufferSize) {
  cookie_io_functions_t functions{};
  functions.read = LimitedRead;
  functions.write = LimitedWrite;
  functions.seek = LimitedSeek;
  functions.close = LimitedClose;
  return Open(sink, bufferSize, "w+b", functions);
}
