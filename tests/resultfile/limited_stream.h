// A standard stream that accepts a fixed number of bytes and then refuses every write, so
// that write failures can be provoked anywhere in a file without filling a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct LimitedSink {
  size_t limit = SIZE_MAX;          // bytes accepted before the first refusal
  std::vector<uint8_t> accepted;    // everything that went out
  std::FILE* forward = nullptr;     // when set, accepted bytes go on to it; closed with the stream
  bool closed = false;
  // For a scratch stream: where the next read starts, and whether reads find nothing.
  size_t readPosition = 0;
  bool refuseReads = false;
};

// Unbuffered, every short write shows in the fwrite call that made it. Buffered (with a
// buffer of bufferSize bytes), refusals show only when the stream is flushed or closed.
std::FILE* OpenLimitedStream(LimitedSink* sink, size_t bufferSize = 0);

// A stream for reading and writing, as finalising opens its scratch file: writes append to
// accepted up to the limit, a rewind goes back to its start, and reads give back what was
// accepted (or nothing, with refuseReads).
std::FILE* OpenLimitedScratchStream(LimitedSink* sink, size_t bufferSize = 0);
