#include "host/cli/user_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace host {
namespace fs = std::filesystem;

namespace {

// The directory a path's last name lies in.
std::string directory_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string cannot_write(const std::string& path, int error_number) {
  return "cannot write '" + path + "': " + std::strerror(error_number);
}

// What an entry that is there but no regular file is called in a message.
std::string not_regular(const std::string& path, mode_t mode) {
  return "'" + path + "' " + (S_ISDIR(mode) ? "is a directory" : "is not a regular file");
}

// Writes all of `bytes`; false with errno set when the disk does not take them.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string find_name(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
  const fs::path given(path);
  const std::string name = given.filename().string();
  if (name.empty() || name == "." || name == "..") return path;
  DIR* dir = ::opendir(directory_of(path).c_str());
  if (dir == nullptr) return path;
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || entry->d_name < best))
      best = entry->d_name;
  }
  ::closedir(dir);
  if (best.empty()) return path;
  return given.has_parent_path() ? (given.parent_path() / best).string() : best;
}

bool read_whole_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                     std::string& error) {
  // Looked at before it is opened, so that a fifo or a device is never
  // opened at all; what was opened is looked at again.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = not_regular(path, st.st_mode);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = not_regular(path, st.st_mode);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > limit) {
      error = "'" + path + "' is too large (over " + std::to_string(limit) + " bytes)";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  out = std::move(bytes);
  return true;
}

bool check_new_file(const std::string& path, bool replace, std::string& error) {
  if (path.empty()) {
    error = "an empty name cannot be written";
    return false;
  }
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = "'" + path + "' is a directory";
      return false;
    }
    if (!replace) {
      error = "'" + path + "' exists (--force replaces it)";
      return false;
    }
  } else if (errno != ENOENT) {
    error = cannot_write(path, errno);
    return false;
  }
  const std::string dir = directory_of(path);
  if (::stat(dir.c_str(), &st) != 0) {
    error = cannot_write(path, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = cannot_write(path, ENOTDIR);
    return false;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    error = cannot_write(path, errno);
    return false;
  }
  return true;
}

bool write_new_file(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace,
                    std::string& error) {
  if (!check_new_file(path, replace, error)) return false;
  // A short name, so that any name the directory takes can be written.
  std::string temporary = (fs::path(directory_of(path)) / ".vek-XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = cannot_write(path, errno);
    return false;
  }
  bool ok = write_all(fd, bytes);
  int failure = ok ? 0 : errno;
  // mkstemp makes the file for its owner only; a picture is readable as
  // any new file would be.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (ok && ::fchmod(fd, static_cast<mode_t>(0666 & ~mask)) != 0) {
    ok = false;
    failure = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok) {
    if (replace) {
      ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    } else {
      // link() refuses an existing name, so an entry that appeared meanwhile
      // is kept.
      ok = ::link(temporary.c_str(), path.c_str()) == 0;
      if (!ok && errno == EEXIST) {
        ::unlink(temporary.c_str());
        error = "'" + path + "' exists (--force replaces it)";
        return false;
      }
      if (ok) ::unlink(temporary.c_str());
    }
    if (!ok) failure = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    error = cannot_write(path, failure);
    return false;
  }
  return true;
}

}  // namespace host
