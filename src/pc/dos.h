#pragma once
// The DOS side of the machine: the open file handles, the console's pending
// extended key, and the text streams. Private to the PC layer.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "pc/dos_listing.h"
#include "pc/machine.h"

namespace pc {

struct TextFile {
  std::FILE* file = nullptr;  // a stream being read
  int fd = -1;                // a stream being appended to
  bool writing = false;
  bool at_end = false;  // Ctrl-Z or the end of the file was read
  bool failed = false;  // a write did not reach the disk
};

struct Machine::Dos {
  static constexpr int kFirstHandle = 5;  // 0..4 belong to the standard devices
  static constexpr int kHandles = 20;
  std::array<int, kHandles> fds;  // host descriptor per handle, -1 when free
  int pending_scan = -1;          // getch: the scan code of an extended key, still to come
  DirectoryListing listing{true};  // the current directory, kept while it is unchanged
  Dos() { fds.fill(-1); }
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
};

// printf formatting into a string, as the console and text streams use it;
// false for a format the C library refuses.
bool format_text(std::string& out, const char* format, va_list args);

// How a plain DOS file name is found in the current directory, as `listing`
// lists it. Returns false for names that are not plain names in the current
// directory. `found` is the host name of an existing entry (exact name
// first, else the first entry that matches without regard to case, else the
// file that find first shows under that short alias), or `name` itself.
bool dos_resolve(DirectoryListing& listing, const char* name, std::string& found, bool& exists);
// True when a name of the data directory is, or leads by a link inside the
// data directory to, a regular file: a file find first lists.
bool dos_regular(const std::string& host_name);
// Opens `path` only if it is a regular file, and never waits on the way: the
// open is non-blocking, so a fifo or a device swapped in meanwhile is seen
// for what it is and closed again. A link at `path` itself is followed only
// with `follow`. The descriptor (blocking again), or -1 with errno set:
// EISDIR for a directory, ENODEV for anything else that is no regular file.
int open_regular(const std::string& path, int access, bool follow);
// Where a name of the data directory leads: `Inside` with `target`, the
// name to open without following links (the name itself, or for a link the
// file it finally names, relative to the data directory); `Refused` for a
// link that leads out of the data directory or nowhere; `Missing`.
enum class DosEntry { Missing, Inside, Refused };
DosEntry dos_confine(const std::string& host_name, std::string& target);
// Writes to the disk, which may be given a size or made to fail
// (MachineConfig::disk_free, disk_faulty): the bytes written (maybe fewer
// than `count`), or -1 with errno set when none could be.
long disk_write(Machine& m, int fd, const void* buffer, std::size_t count);
// True when an existing file may be written (regular file with write
// permission; for root the permission bits decide).
bool dos_writable(const std::string& host_name);

}  // namespace pc
