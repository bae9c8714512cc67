#pragma once
// The DOS side of the machine: the open file handles, the console's pending
// extended key, and the text streams. Private to the PC layer.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "pc/machine.h"

namespace pc {

struct TextFile {
  std::FILE* file = nullptr;
  bool writing = false;
  bool at_end = false;  // Ctrl-Z or the end of the file was read
};

struct Machine::Dos {
  static constexpr int kFirstHandle = 5;  // 0..4 belong to the standard devices
  static constexpr int kHandles = 20;
  std::array<int, kHandles> fds;  // host descriptor per handle, -1 when free
  int pending_scan = -1;          // getch: the scan code of an extended key, still to come
  Dos() { fds.fill(-1); }
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
};

// printf formatting into a string, as the console and text streams use it;
// false for a format the C library refuses.
bool format_text(std::string& out, const char* format, va_list args);

// How a plain DOS file name is found in the current directory.
// Returns false for names that are not plain names in the current directory.
// `found` is the host name of an existing entry (exact name first, else the
// first entry that matches without regard to case, else the file that find
// first shows under that short alias), or `name` itself.
bool dos_resolve(const char* name, std::string& found, bool& exists);
// True when an existing file may be written (regular file with write
// permission; for root the permission bits decide).
bool dos_writable(const std::string& host_name);

}  // namespace pc
