// DOS files: handles opened without translation, text streams with DOS line
// ends, and find first / find next over the current directory, where a name
// that does not fit 8.3 shows under its short alias (dos_names.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_names.h"
#include "pc/service_entry.h"

namespace pc {

namespace {

constexpr int kCtrlZ = 0x1A;

// A plain name in the current directory: not empty, no directory part, not a
// name that means a directory.
bool plain_name(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strlen(name) < 256;
}

bool is_regular(const std::string& host_name) {
  struct stat st{};
  return ::stat(host_name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int create_regular(const std::string& host_name, int access) {
  return ::open(host_name.c_str(), access | O_CREAT | O_CLOEXEC, 0644);
}

// The regular files of the current directory under the names DOS shows.
// Names starting with a point are hidden files and are not listed.
std::vector<ShownName> directory_names() {
  std::vector<HostEntry> entries;
  if (DIR* dir = ::opendir(".")) {
    while (dirent* e = ::readdir(dir)) entries.push_back({e->d_name, e->d_name[0] != '.' && is_regular(e->d_name)});
    ::closedir(dir);
  }
  return dos_short_names(std::move(entries));
}

}  // namespace

bool dos_resolve(const char* name, std::string& found, bool& exists) {
  exists = false;
  if (!plain_name(name)) return false;
  found = name;
  struct stat st{};
  if (::lstat(name, &st) == 0) {
    exists = true;
    return true;
  }
  DIR* dir = ::opendir(".");
  if (!dir) return true;
  std::set<std::string> matches;  // the first in name order, for a reproducible choice
  while (dirent* e = ::readdir(dir)) {
    if (::strcasecmp(e->d_name, name) == 0) matches.insert(e->d_name);
  }
  ::closedir(dir);
  if (!matches.empty()) {
    found = *matches.begin();
    exists = true;
    return true;
  }
  // Last, the short alias under which find first shows a long name.
  for (const ShownName& n : directory_names()) {
    if (::strcasecmp(n.shown.c_str(), name) == 0) {
      found = n.host;
      exists = true;
    }
  }
  return true;
}

bool dos_writable(const std::string& host_name) {
  struct stat st{};
  if (::stat(host_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Root may write anything; a file without write permission still counts
  // as one the user may not write.
  if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return ::access(host_name.c_str(), W_OK) == 0;
}

Machine::Dos::~Dos() {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// ---- handles -----------------------------------------------------------------

namespace {

int* handle_fd(Machine& m, int handle) {
  const int i = handle - Machine::Dos::kFirstHandle;
  if (i < 0 || i >= Machine::Dos::kHandles) return nullptr;
  int& fd = m.dos().fds[static_cast<std::size_t>(i)];
  return fd >= 0 ? &fd : nullptr;
}

}  // namespace

int dos_open(const char* name, unsigned flags) {
  Machine& m = enter_active();
  auto& fds = m.dos().fds;
  auto slot = std::find(fds.begin(), fds.end(), -1);
  if (slot == fds.end()) return -1;  // too many open files
  std::string host_name;
  bool exists = false;
  if (!dos_resolve(name, host_name, exists)) return -1;

  const bool want_write = flags & kOpenWrite;
  const bool want_read = (flags & kOpenRead) || !want_write;
  const int access = want_read && want_write ? O_RDWR : want_write ? O_WRONLY : O_RDONLY;
  int fd = -1;
  if (exists) {
    if (!is_regular(host_name)) return -1;
    if (want_write && !dos_writable(host_name)) return -1;
    fd = ::open(host_name.c_str(), access | O_CLOEXEC);
  } else if (flags & kOpenCreate) {
    fd = create_regular(host_name, access);
  }
  if (fd < 0) return -1;
  *slot = fd;
  return Machine::Dos::kFirstHandle + static_cast<int>(slot - fds.begin());
}

int dos_read(int handle, void* buffer, unsigned count) {
  Machine& m = enter_active();
  int* fd = handle_fd(m, handle);
  if (!fd || (!buffer && count)) return -1;
  unsigned done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(*fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int>(done) : -1;
    if (n == 0) break;
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

int dos_write(int handle, const void* buffer, unsigned count) {
  Machine& m = enter_active();
  int* fd = handle_fd(m, handle);
  if (!fd || (!buffer && count)) return -1;
  unsigned done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(*fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<int>(done) : -1;
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

long dos_seek(int handle, long offset, int whence) {
  Machine& m = enter_active();
  int* fd = handle_fd(m, handle);
  if (!fd || (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)) return -1;
  const off_t r = ::lseek(*fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<long>(r);
}

int dos_close(int handle) {
  Machine& m = enter_active();
  int* fd = handle_fd(m, handle);
  if (!fd) return -1;
  const int r = ::close(*fd);
  *fd = -1;
  return r == 0 ? 0 : -1;
}

// ---- text streams ------------------------------------------------------------

TextFile* text_open(const char* name, const char* mode) {
  Machine& m = enter_active();
  (void)m;
  if (!mode) return nullptr;
  const bool append = std::strcmp(mode, "a") == 0 || std::strcmp(mode, "a+") == 0 ||
                      std::strcmp(mode, "at") == 0 || std::strcmp(mode, "a+t") == 0;
  const bool read = std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0;
  if (!append && !read) return nullptr;
  std::string host_name;
  bool exists = false;
  if (!dos_resolve(name, host_name, exists)) return nullptr;
  int fd = -1;
  if (read) {
    if (!exists || !is_regular(host_name)) return nullptr;
    fd = ::open(host_name.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    if (exists && !dos_writable(host_name)) return nullptr;
    const int access = (mode[1] == '+' ? O_RDWR : O_WRONLY) | O_APPEND;
    fd = exists ? ::open(host_name.c_str(), access | O_CLOEXEC) : create_regular(host_name, access);
  }
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, read ? "rb" : mode[1] == '+' ? "a+b" : "ab");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  return new TextFile{f, !read, false};
}

char* text_gets(char* buffer, int size, TextFile* file) {
  enter_active();
  if (!buffer || size <= 0 || !file || !file->file) return nullptr;
  int n = 0;
  while (n < size - 1 && !file->at_end) {
    int c = std::fgetc(file->file);
    if (c == EOF || c == kCtrlZ) {
      file->at_end = true;
      break;
    }
    if (c == '\r') {
      const int next = std::fgetc(file->file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file->file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && size > 1) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

int text_puts(const char* text, TextFile* file) {
  enter_active();
  if (!text || !file || !file->file || !file->writing) return EOF;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && std::fputc('\r', file->file) == EOF) return EOF;
    if (std::fputc(static_cast<unsigned char>(*p), file->file) == EOF) return EOF;
  }
  return 0;
}

int text_printf(TextFile* file, const char* format, ...) {
  if (!format) return -1;
  std::string s;
  va_list args;
  va_start(args, format);
  const bool formatted = format_text(s, format, args);
  va_end(args);
  if (!formatted) return -1;
  const int n = static_cast<int>(s.size());
  return text_puts(s.c_str(), file) == EOF ? -1 : n;
}

void text_close(TextFile* file) {
  enter_active();
  if (!file) return;
  if (file->file) std::fclose(file->file);
  delete file;
}

// ---- find first / find next ----------------------------------------------------

namespace {

// The FCB template of a search pattern: '*' fills the rest of its part with
// '?', letters are upper case. False for patterns that cannot match.
bool fcb_pattern(const char* pattern, char out[11]) {
  std::memset(out, ' ', 11);
  const char* p = pattern;
  for (int part = 0; part < 2; ++part) {
    const int start = part == 0 ? 0 : 8, len = part == 0 ? 8 : 3;
    int i = 0;
    while (*p && *p != '.') {
      const auto c = static_cast<unsigned char>(*p++);
      if (c == '*') {
        while (i < len) out[start + i++] = '?';
        continue;
      }
      if (i < len) out[start + i++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (part == 0) {
      if (*p == '.') ++p;
    } else if (*p) {
      return false;  // a second dot
    }
  }
  return true;
}

bool fcb_match(const char pattern[11], const char name[11]) {
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool report_next(FindData* data) {
  if (data->next >= data->matches.size()) {
    data->name[0] = '\0';
    return false;
  }
  const std::string& n = data->matches[data->next++];
  std::memset(data->name, 0, sizeof data->name);
  std::memcpy(data->name, n.c_str(), std::min(n.size(), sizeof data->name - 1));
  return true;
}

}  // namespace

int dos_findfirst(const char* pattern, FindData* data, int attributes) {
  enter_active();
  (void)attributes;  // attribute 0: ordinary files; nothing else is looked for
  if (!data) return -1;
  data->matches.clear();
  data->next = 0;
  data->name[0] = '\0';
  char tmpl[11];
  if (!pattern || !*pattern || std::strchr(pattern, '/') || std::strchr(pattern, '\\') ||
      !fcb_pattern(pattern, tmpl)) {
    return -1;
  }
  for (const ShownName& n : directory_names()) {
    char fcb[11];
    if (dos_fcb_name(n.shown.c_str(), fcb) && fcb_match(tmpl, fcb)) data->matches.push_back(n.shown);
  }
  return report_next(data) ? 0 : -1;
}

int dos_findnext(FindData* data) {
  enter_active();
  if (!data) return -1;
  return report_next(data) ? 0 : -1;
}

}  // namespace pc
