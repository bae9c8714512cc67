// Reading a picture file whole, only when it is a regular file of a
// bounded size: a fifo or device opened by mistake must neither block the
// program nor feed it without end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/image.h"

namespace image {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

bool read_image_bytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error,
                      std::size_t max_bytes) {
  // Non-blocking, so opening a fifo nobody writes to returns at once.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is " + kind_of(st.st_mode) + ", not a picture file";
    return false;
  }
  const std::string limit_text = size_text(max_bytes);
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    error = path + " is larger than " + limit_text + "; pictures up to that size are read";
    return false;
  }
  // The size fstat gave and one byte more, growing while a file that grows
  // meanwhile still has bytes, up to one byte past the limit.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > max_bytes) {
        error = path + " is larger than " + limit_text + "; pictures up to that size are read";
        return false;
      }
      bytes.resize(std::min(max_bytes + 1, 2 * have));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  out = std::move(bytes);
  return true;
}

bool read_image_file(const std::string& path, Image& out, std::string& error, const DecodeHint& hint) {
  std::vector<std::uint8_t> bytes;
  if (!read_image_bytes(path, bytes, error)) return false;
  if (!decode_image(bytes, out, error, hint)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace image
