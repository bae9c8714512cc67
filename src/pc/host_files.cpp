// Small files the host reads for itself: never waiting, never more than a
// limit, a name of the data directory under the confinement of DOS files.
#include "pc/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/dos.h"

namespace pc {

namespace {

// Reads what `open_regular` gave, at most one byte more than `limit`.
HostRead read_open(int fd, const std::string& shown, std::size_t limit, std::vector<std::uint8_t>& out,
                   std::string& error) {
  // The messages depend on errno as `open_regular` left it, so nothing that can change errno may
  // run between that open and this test.
  if (fd < 0) {
    if (errno == ENOENT) {
      error = "cannot open '" + shown + "': " + std::strerror(errno);
      return HostRead::Missing;
    }
    error = errno == EISDIR   ? "'" + shown + "' is a directory"
            : errno == ENODEV ? "'" + shown + "' is not a regular file"
                              : "cannot open '" + shown + "': " + std::strerror(errno);
    return HostRead::Refused;
  }
  // The spare byte tells a file that just fits from one too long: with a limit of 100 the buffer
  // holds 101, so 100 bytes read pass and 101 are refused.
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A signal cut the call short before any byte came; `done` is unchanged, so the read is
    // repeated at the same place.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read '" + shown + "': " + std::strerror(errno);
      ::close(fd);
      return HostRead::Refused;
    }
    // Only a zero return means the end of the file; a short read goes round again for the rest.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done > limit) {
    error = "'" + shown + "' is larger than " + std::to_string(limit) + " bytes";
    return HostRead::Refused;
  }
  bytes.resize(done);
  // `out` is replaced only here, so every refusal leaves the caller's old contents alone.
  out = std::move(bytes);
  return HostRead::Done;
}

}  // namespace

HostRead read_host_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                        std::string& error) {
  return read_open(open_regular(path, O_RDONLY, true), path, limit, out, error);
}

HostRead read_data_file(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& out,
                        std::string& found, std::string& error) {
  found = name;
  struct stat st{};
  // lstat looks at the entry itself, so a link to nothing still counts as found and goes on to
  // `dos_confine`, instead of starting the search for a name in other case.
  if (::lstat(name.c_str(), &st) != 0) {
    DirectoryListing listing(false);
    const std::string* other = listing.any_case(name);
    if (!other) {
      error = "no " + name + " in the data directory";
      return HostRead::Missing;
    }
    found = *other;
  }
  std::string target;
  switch (dos_confine(found, target)) {
    case DosEntry::Missing:
      error = "no " + name + " in the data directory";
      return HostRead::Missing;
    case DosEntry::Refused:
      error = "'" + found + "' is a link that leads out of its directory or to nothing";
      return HostRead::Refused;
    case DosEntry::Inside:
      break;
  }
  // The path that `dos_confine` filled in is opened, while messages show the name as it stands in
  // the directory.
  return read_open(open_regular(target, O_RDONLY, false), found, limit, out, error);
}

}  // namespace pc
