/*
 * Reads, checks and writes a single slot of a picture bank in place, the slot number times
 * SLOT_SIZE giving its position in the file. The public functions resolve the path with find_name
 * and open it through open_bank, whose three outcomes decide what follows: an opened descriptor is
 * used and closed again, a refusal ends the call, and a missing bank is an error for reading but a
 * new file for writing. Checking and writing share slot_may_be_written, so both apply the same
 * test, and a write does not depend on an earlier check. The slot number is not range-checked
 * here; callers must pass 0 to 17.
 */
#include "host/cli/bank_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/cli/user_files.h"

namespace host {
namespace {

// Opened hands over a descriptor the caller must close. Refused comes with a message, Missing
// without one, since a writer can go on from it.
enum class BankOpen { Opened, Missing, Refused };

// Slot 0 gives "A", slot 2 "C", slot 17 "R".
std::string slot_name(int slot) { return std::string(1, static_cast<char>('A' + slot)); }

// Why a file is no bank, or "" when it is one.
std::string bank_refusal(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "'" + path + "' is a directory, not a picture bank";
  if (!S_ISREG(st.st_mode)) return "'" + path + "' is not a regular file, not a picture bank";
  // The size must match exactly, 18 * 126 = 2268 bytes; one byte more or less is refused.
  if (static_cast<std::size_t>(st.st_size) != BANK_FILE_BYTES)
    return "'" + path + "' is not a picture bank (" + std::to_string(st.st_size) + " bytes; a bank has " +
           std::to_string(BANK_FILE_BYTES) + ")";
  return {};
}

// Opens the bank `path` for reading, or for reading and writing. It is
// looked at before it is opened, so a fifo or a device is never opened, and
// what was opened is looked at again.
BankOpen open_bank(const std::string& path, bool writable, int& fd, std::string& error) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved because the lstat below may overwrite errno.
    const int failure = errno;
    struct stat link{};
    // stat follows links and lstat does not. When both fail, nothing has that name; when only stat
    // fails, a dangling link is there, and it is refused rather than treated as a bank to be made.
    if (failure == ENOENT && ::lstat(path.c_str(), &link) != 0) return BankOpen::Missing;
    error = failure == ENOENT ? "the bank '" + path + "' is a link that leads nowhere"
                              : "cannot open the bank '" + path + "': " + std::strerror(failure);
    return BankOpen::Refused;
  }
  if (std::string why = bank_refusal(path, st); !why.empty()) {
    error = why;
    return BankOpen::Refused;
  }
  // O_NONBLOCK keeps the open from waiting if the path has become a fifo since the stat, O_NOCTTY
  // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
  // programs started by exec.
  fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the bank '" + path + "'" + (writable ? " for writing" : "") + ": " + std::strerror(errno);
    return BankOpen::Refused;
  }
  // This looks at the descriptor, so it judges the file really opened even if the path was
  // replaced after the stat. The assignment also leaves error empty when the file is accepted.
  if (::fstat(fd, &st) != 0 || !(error = bank_refusal(path, st)).empty()) {
    if (error.empty()) error = "cannot open the bank '" + path + "': " + std::strerror(errno);
    ::close(fd);
    return BankOpen::Refused;
  }
  return BankOpen::Opened;
}

bool read_slot(int fd, const std::string& path, int slot, PictureRows& rows, std::string& error) {
  // Slot 2 starts at byte 252. Anything but a full slot is a failure; errno is added to the
  // message only for a negative result, because a short read does not set it. The caller's rows
  // may then be partly overwritten.
  const ssize_t got = ::pread(fd, rows.data(), rows.size(), static_cast<off_t>(SLOT_SIZE) * slot);
  if (got != static_cast<ssize_t>(rows.size())) {
    error = "cannot read slot " + slot_name(slot) + " of '" + path + "'" +
            (got < 0 ? ": " + std::string(std::strerror(errno)) : std::string());
    return false;
  }
  return true;
}

// The open bank's slot may be written: it is empty, or `force`.
bool slot_may_be_written(int fd, const std::string& path, int slot, bool force, std::string& error) {
  PictureRows old{};
  // The slot is read even with force, so one that cannot be read is not overwritten either.
  if (!read_slot(fd, path, slot, old, error)) return false;
  // A single nonzero byte counts as a picture. A picture stored with all its bytes zero cannot be
  // told from an empty slot.
  if (!force && std::any_of(old.begin(), old.end(), [](std::uint8_t b) { return b != 0; })) {
    error = "slot " + slot_name(slot) + " of '" + path + "' holds a picture (--force replaces it)";
    return false;
  }
  return true;
}

}  // namespace

bool read_bank_slot(const std::string& path, int slot, PictureRows& rows, std::string& error) {
  const std::string name = find_name(path);
  int fd = -1;
  switch (open_bank(name, false, fd, error)) {
    case BankOpen::Missing:
      error = "cannot open the bank '" + name + "': " + std::strerror(ENOENT);
      return false;
    case BankOpen::Refused:
      return false;
    case BankOpen::Opened:
      break;
  }
  const bool ok = read_slot(fd, name, slot, rows, error);
  ::close(fd);
  return ok;
}

bool check_bank_slot(const std::string& path, int slot, bool force, std::string& error) {
  const std::string name = find_name(path);
  int fd = -1;
  switch (open_bank(name, true, fd, error)) {
    case BankOpen::Missing:
      // The caller's force is not passed on: it is about a picture in a slot, and here there is no
      // bank yet.
      return check_new_file(name, false, error);
    case BankOpen::Refused:
      return false;
    case BankOpen::Opened:
      break;
  }
  const bool ok = slot_may_be_written(fd, name, slot, force, error);
  ::close(fd);
  return ok;
}

bool write_bank_slot(const std::string& path, int slot, const PictureRows& rows, bool force,
                     std::string& error) {
  const std::string name = find_name(path);
  int fd = -1;
  switch (open_bank(name, true, fd, error)) {
    case BankOpen::Missing: {
      // A new bank: the program's empty bank, 18 clear slots, with this one.
      std::vector<std::uint8_t> bank(BANK_FILE_BYTES, 0);
      // For slot 2 the rows start at byte 252 of the 2268; the other slots stay zero.
      std::copy(rows.begin(), rows.end(), bank.begin() + static_cast<std::ptrdiff_t>(SLOT_SIZE) * slot);
      return write_new_file(name, bank, false, error);
    }
    case BankOpen::Refused:
      return false;
    case BankOpen::Opened:
      break;
  }
  if (!slot_may_be_written(fd, name, slot, force, error)) {
    ::close(fd);
    return false;
  }
  const ssize_t put = ::pwrite(fd, rows.data(), rows.size(), static_cast<off_t>(SLOT_SIZE) * slot);
  // A short write sets no errno, so it is reported as a full disk. The value has to be taken
  // before close, which may change errno.
  int failure = put == static_cast<ssize_t>(rows.size()) ? 0 : put < 0 ? errno : ENOSPC;
  // close can report a delayed write error. It counts only if the write itself succeeded, so the
  // first cause is the one named.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    error = "cannot write slot " + slot_name(slot) + " of '" + name + "': " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace host
