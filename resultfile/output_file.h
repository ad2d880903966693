// Putting an output file in place, as both programs put theirs: a new file is written beside
// the one it replaces and renamed over it only when whole, so that a reader sees the old whole
// file or the new whole file. The name's symbolic links are followed, so the file they lead to
// is replaced and the links stay, except a link of another user in a shared directory, which is
// refused; a FIFO or a device is written where it is and never removed, and so is the file that
// a link of /proc stands for (an open file, as /dev/stdout leads to /proc/self/fd/1); a directory
// is refused.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdio>

inline constexpr size_t kOutputPathSize = PATH_MAX;

// What rt_FindOutput returns for a symbolic link that it does not follow: one in a directory
// that everyone may write and only the owners of names may remove them from (sticky and
// world-writable, as /tmp), owned neither by the process's effective user nor by the
// directory's owner. Such a link may have been planted by anyone, to make the process write
// where that user may not. Not an errno value.
inline constexpr int kOutputForeignLink = -1;

// What an output's name stands for; filled by rt_FindOutput.
struct OutputFile {
  char path[kOutputPathSize];       // the name, or the file its symbolic links lead to
  char temporary[kOutputPathSize];  // the new file beside path until it is in place; "" if none
  bool exists;                      // something stands at path
  bool inPlace;                     // a FIFO, a device or a link of /proc: written where it is
  // Of what stands at path.
  dev_t device;
  ino_t inode;
  mode_t mode;
  uid_t owner;
  gid_t group;
};

// Follows the links of name to the file they lead to, which need not exist yet. 0, or why the
// output cannot be there: kOutputForeignLink, EISDIR for a directory, ELOOP when the links go
// round, ENAMETOOLONG when a path does not fit, or the reason a lookup failed (any but that
// nothing is there).
[[nodiscard]] int rt_FindOutput(const char* name, OutputFile* out);

// The reason an error of these functions gives: the system's text of an errno value, or the
// text of kOutputForeignLink.
[[nodiscard]] const char* rt_OutputErrorText(int error);

// Whether path names the file that stands at the output: the same device and inode.
[[nodiscard]] bool rt_OutputIsFile(const OutputFile& out, const char* path);

// Opens the output for writing. A FIFO or a device is opened where it is (a FIFO that nobody
// reads refuses at once rather than holding the process until someone does), and a regular file
// that a link of /proc stands for is written from its start; otherwise a new file is made
// exclusively beside it, under a short name of its own that nobody can guess or block, with the
// permissions of the file it replaces (and its owner, where the process may set it) but never
// its set-user-ID, set-group-ID or sticky bit, or the mode any new file gets. First sets the
// process to ignore the signals that would end it where a write should fail instead
// (rt_IgnoreWriteSignals). 0, or errno.
[[nodiscard]] int rt_OpenOutput(OutputFile* out, std::FILE** stream);

// Renames the new file, closed whole, over the old one; nothing to do for an output written in
// place. 0, or errno.
[[nodiscard]] int rt_PlaceOutput(OutputFile* out);

// After a failure: removes the new file (whose name stays in temporary for a message). 0, or
// errno.
[[nodiscard]] int rt_RemoveTemporary(OutputFile* out);

// Removes the older file that stands at the output's path; only a regular file is ever removed,
// and one written in place (the open file that a link of /proc stands for) is emptied instead.
// 0 (also when there was none), or errno.
[[nodiscard]] int rt_RemoveOlderOutput(const OutputFile& out);

// A write past the file-size limit, or to a pipe or FIFO that nobody reads any more, then fails
// with an error like any other instead of ending the process.
void rt_IgnoreWriteSignals();
