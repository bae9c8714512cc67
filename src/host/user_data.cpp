/*
 * Finds the per-user data directory and the shipped files, then copies over those the user lacks.
 * prepare_user_data_directory() ties the steps together, and an empty path from it means failure
 * with a message in `error`. Names are compared without regard to case, so a user's "vek.14" keeps
 * VEK.14 from being copied beside it.
 */
#include "host/user_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether `dir` holds an entry named `name` in any case.
bool holds(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  const std::string wanted = lower(name);
  // A directory that cannot be opened gives an empty loop here, so it counts as not holding the
  // name.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (lower(entry.path().filename().string()) == wanted) return true;
  return false;
}

bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Copies `from` to `to`, which must not exist, through a temporary file.
bool copy_in(const fs::path& from, const fs::path& to, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The iterators read the buffer directly and leave the stream's state alone, so this catches a
  // file that did not open.
  if (!in.good() && !in.eof()) {
    error = "cannot read " + from.string();
    return false;
  }
  // Kept in the target's own directory because neither a link nor a rename can cross file systems.
  // For VEK.14 and process 123 the name is ".VEK.14.123".
  const fs::path temporary = to.parent_path() / ("." + to.filename().string() + "." + std::to_string(::getpid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + temporary.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // A write may take only part of the bytes, so the loop goes on from `done`; any stop short of
  // the full size counts as a failure below.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Synced before the link below, so the final name does not appear ahead of its contents. errno
  // is saved next because close() may change it.
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  const int saved_errno = errno;
  ::close(fd);
  bool ok = written;
  // link() refuses an existing name instead of replacing it, so EEXIST means that another file got
  // there first; it is kept and the copy counts as done.
  if (!written) {
    error = "cannot write " + to.string() + ": " + std::strerror(saved_errno);
  } else if (::link(temporary.c_str(), to.c_str()) != 0 && errno != EEXIST) {
    // A file system without hard links: a rename, unless the name was taken.
    struct stat st {};
    // lstat() sees a dangling symbolic link as a taken name too, which matters because rename()
    // would replace it.
    if (::lstat(to.c_str(), &st) != 0 && ::rename(temporary.c_str(), to.c_str()) != 0) {
      error = "cannot write " + to.string() + ": " + std::strerror(errno);
      ok = false;
    }
  }
  ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

const std::vector<std::string>& shipped_file_names() {
  static const std::vector<std::string> names{"VEK.14", "VEK.15", "vek.ini"};
  return names;
}

fs::path user_data_directory(std::string& error) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "vekpaint";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    error = "neither XDG_DATA_HOME nor HOME is set, so there is no per-user data directory";
    return {};
  }
  return fs::path(home) / ".local" / "share" / "vekpaint";
}

fs::path shipped_data_directory(const fs::path& binary) {
  const fs::path dir = binary.parent_path();
#ifdef VEK_BUILD_TREE
  if (same_directory(dir, VEK_BUILD_TREE)) return fs::path(VEK_SOURCE_DATA);
#endif
  // The running binary's path is the real one (/proc/self/exe), so ".." can
  // be taken as written.
  const fs::path installed = (dir / ".." / "share" / "vekpaint").lexically_normal();
  // A binary at /usr/bin/vekpaint leads to /usr/share/vekpaint.
  std::error_code ec;
  if (fs::is_directory(installed, ec)) return installed;
  return {};
}

fs::path running_binary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

bool is_data_directory(const fs::path& dir) { return holds(dir, "VEK.14"); }

bool fill_data_directory(const fs::path& dir, const fs::path& shipped, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // This check decides, not the result of create_directories(), so a directory that was already
  // there passes.
  if (!fs::is_directory(dir, ec)) {
    error = "cannot create the data directory " + dir.string();
    return false;
  }
  // Having no shipped files is no error: the directory is made and left as it is.
  if (shipped.empty()) return true;
  for (const std::string& name : shipped_file_names()) {
    const fs::path source = shipped / name;
    if (!fs::is_regular_file(source, ec) || holds(dir, name)) continue;
    // Stops at the first failed copy. Files copied before it stay, and the next call skips them
    // through holds().
    if (!copy_in(source, dir / name, error)) return false;
  }
  return true;
}

fs::path prepare_user_data_directory(std::string& error) {
  const fs::path dir = user_data_directory(error);
  if (dir.empty()) return {};
  if (!fill_data_directory(dir, shipped_data_directory(running_binary()), error)) return {};
  return dir;
}

}  // namespace host
