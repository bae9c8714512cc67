// DOS files: handles opened without translation, text streams with DOS line
// ends, and find first / find next over the current directory, where a name
// that does not fit 8.3 shows under its short alias (dos_names.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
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

// The real path of the current directory, the data directory, with a
// trailing '/': the prefix of every path that lies inside it.
bool data_directory_prefix(std::string& prefix) {
  char* real = ::realpath(".", nullptr);
  if (!real) return false;
  prefix = real;
  std::free(real);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return true;
}

}  // namespace

// The data directory is a confinement. A name that is no link is itself; a
// link counts only when the file it finally names lies inside the data
// directory, and is then opened as that file; a link that leads out (or
// nowhere) is refused and behaves as a missing file.
DosEntry dos_confine(const std::string& host_name, std::string& target) {
  struct stat st{};
  if (::lstat(host_name.c_str(), &st) != 0) return DosEntry::Missing;
  if (!S_ISLNK(st.st_mode)) {
    target = host_name;
    return DosEntry::Inside;
  }
  std::string prefix;
  char* real = ::realpath(host_name.c_str(), nullptr);
  if (!real) return DosEntry::Refused;
  const std::string resolved = real;
  std::free(real);
  if (!data_directory_prefix(prefix) || resolved.size() <= prefix.size() ||
      resolved.compare(0, prefix.size(), prefix) != 0) {
    return DosEntry::Refused;
  }
  target = resolved.substr(prefix.size());
  return DosEntry::Inside;
}

namespace {

// What a name leads to inside the data directory; false for a missing name
// and for a link that leads out.
bool inside_stat(const std::string& host_name, std::string& target, struct stat& st) {
  return dos_confine(host_name, target) == DosEntry::Inside && ::lstat(target.c_str(), &st) == 0;
}

// Opens an existing entry without following a link (the confinement has
// already resolved the ones that stay inside).
int open_confined(const std::string& host_name, int access) {
  std::string target;
  if (dos_confine(host_name, target) != DosEntry::Inside) return -1;
  return open_regular(target, access, false);
}

// A new file: never through a link, never over an entry that appeared
// meanwhile. The directory's kept listing no longer holds.
int create_regular(Machine& m, const std::string& host_name, int access) {
  m.dos().listing.forget();
  return ::open(host_name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

bool dos_regular(const std::string& host_name) {
  std::string target;
  struct stat st{};
  return inside_stat(host_name, target, st) && S_ISREG(st.st_mode);
}

int open_regular(const std::string& path, int access, bool follow) {
  struct stat st{};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return -1;
  int fd = -1;
  if (S_ISREG(st.st_mode)) {
    fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) st.st_mode = 0;
  }
  if (!S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool dos_resolve(DirectoryListing& listing, const char* name, std::string& found, bool& exists) {
  exists = false;
  if (!plain_name(name)) return false;
  found = name;
  struct stat st{};
  if (::lstat(name, &st) == 0) {
    exists = true;
    return true;
  }
  // Then the first name in byte order that differs only in case, last the
  // short alias under which find first shows a long name.
  const std::string* host = listing.any_case(name);
  if (!host) host = listing.shown_as(name);
  if (host) {
    found = *host;
    exists = true;
  }
  return true;
}

bool dos_writable(const std::string& host_name) {
  std::string target;
  struct stat st{};
  if (!inside_stat(host_name, target, st) || !S_ISREG(st.st_mode)) return false;
  // Root may write anything; a file without write permission still counts
  // as one the user may not write.
  if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return ::access(target.c_str(), W_OK) == 0;
}

// Every write to the disk goes here, so a test can give the disk a size
// (MachineConfig::disk_free) or make it fail (disk_faulty). Only the bytes by
// which a file grows take space; bytes written over old ones take none.
long disk_write(Machine& m, int fd, const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  if (m.config.disk_faulty) {
    errno = EIO;
    return -1;
  }
  std::size_t allowed = count;
  struct stat before{};
  const bool limited = m.config.disk_free >= 0;
  if (limited) {
    if (::fstat(fd, &before) != 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t start = flags >= 0 && (flags & O_APPEND) ? before.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) return -1;
    const off_t end = start + static_cast<off_t>(count);
    const off_t growth = end - std::max(start, before.st_size);
    if (growth > m.config.disk_free) {
      const auto lacking = static_cast<std::size_t>(growth - m.config.disk_free);
      allowed = lacking >= count ? 0 : count - lacking;
      if (allowed == 0) {
        errno = ENOSPC;
        return -1;
      }
    }
  }
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < allowed) {
    const ssize_t n = ::write(fd, p + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat after{};
  if (limited && ::fstat(fd, &after) == 0 && after.st_size > before.st_size) {
    m.config.disk_free = std::max<long long>(0, m.config.disk_free - (after.st_size - before.st_size));
  }
  if (done == 0) return -1;
  if (done < count) errno = ENOSPC;
  return static_cast<long>(done);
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
  if (!dos_resolve(m.dos().listing, name, host_name, exists)) return -1;

  const bool want_write = flags & kOpenWrite;
  const bool want_read = (flags & kOpenRead) || !want_write;
  const int access = want_read && want_write ? O_RDWR : want_write ? O_WRONLY : O_RDONLY;
  int fd = -1;
  if (exists) {
    if (!dos_regular(host_name)) return -1;
    if (want_write && !dos_writable(host_name)) return -1;
    fd = open_confined(host_name, access);
  } else if (flags & kOpenCreate) {
    fd = create_regular(m, host_name, access);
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
  if (count == 0) {
    // As DOS does: a write of no bytes makes the file end where it stands.
    const off_t at = ::lseek(*fd, 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(*fd, at) == 0 ? 0 : -1;
  }
  const long n = disk_write(m, *fd, buffer, count);
  return n < 0 ? -1 : static_cast<int>(n);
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

int dos_delete(const char* name) {
  Machine& m = enter_active();
  std::string host_name;
  bool exists = false;
  if (!dos_resolve(m.dos().listing, name, host_name, exists) || !exists) return -1;
  // The name goes, never what a link names.
  struct stat st{};
  if (::lstat(host_name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  m.dos().listing.forget();
  return ::unlink(host_name.c_str()) == 0 ? 0 : -1;
}

// ---- text streams ------------------------------------------------------------

TextFile* text_open(const char* name, const char* mode) {
  Machine& m = enter_active();
  if (!mode) return nullptr;
  const bool append = std::strcmp(mode, "a") == 0 || std::strcmp(mode, "a+") == 0 ||
                      std::strcmp(mode, "at") == 0 || std::strcmp(mode, "a+t") == 0;
  const bool read = std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0;
  if (!append && !read) return nullptr;
  std::string host_name;
  bool exists = false;
  if (!dos_resolve(m.dos().listing, name, host_name, exists)) return nullptr;
  if (read) {
    if (!exists || !dos_regular(host_name)) return nullptr;
    const int fd = open_confined(host_name, O_RDONLY);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
      ::close(fd);
      return nullptr;
    }
    return new TextFile{f, -1, false, false, false};
  }
  if (exists && (!dos_regular(host_name) || !dos_writable(host_name))) return nullptr;
  const int access = (mode[1] == '+' ? O_RDWR : O_WRONLY) | O_APPEND;
  const int fd = exists ? open_confined(host_name, access) : create_regular(m, host_name, access);
  if (fd < 0) return nullptr;
  return new TextFile{nullptr, fd, true, false, false};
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

// Each write goes to the disk at once: a full disk shows at the write that
// meets it, and nothing waits in a buffer for a close that may never come.
int text_puts(const char* text, TextFile* file) {
  Machine& m = enter_active();
  if (!text || !file || file->fd < 0 || !file->writing) return EOF;
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  if (out.empty()) return 0;
  struct stat before{};
  const bool sized = ::fstat(file->fd, &before) == 0;
  if (disk_write(m, file->fd, out.data(), out.size()) != static_cast<long>(out.size())) {
    // All or nothing: the part that fitted goes again, so the file ends
    // with the last whole write.
    if (sized && ::ftruncate(file->fd, before.st_size) != 0) {
      // Nothing more can be done about it; the write has failed anyway.
    }
    file->failed = true;
    return EOF;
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

int text_close(TextFile* file) {
  enter_active();
  if (!file) return EOF;
  bool ok = !file->failed;
  if (file->file && std::fclose(file->file) != 0) ok = false;
  if (file->fd >= 0 && ::close(file->fd) != 0) ok = false;
  delete file;
  return ok ? 0 : EOF;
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
  Machine& m = enter_active();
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
  for (const ShownName& n : m.dos().listing.shown()) {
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
