// The current directory as DOS lists it: every entry's host name, and the
// regular files under the names DOS shows, kept while the directory stays as
// it was.
#include "pc/dos_listing.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "pc/dos.h"

namespace pc {

namespace {

// What can change the entries of the directory: a name made, removed or
// renamed in it, the directory itself removed or moved. (A queue that
// overflowed is reported as an event as well.)
constexpr std::uint32_t kChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return out;
}

std::string raised(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return out;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Reads every pending event; true when there was one.
bool drain(int fd) {
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  while (::read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}

}  // namespace

DirectoryListing::DirectoryListing(bool keep) : keep_(keep) {}

DirectoryListing::~DirectoryListing() {
  if (watch_fd_ >= 0) ::close(watch_fd_);
}

void DirectoryListing::forget() { valid_ = false; }

void DirectoryListing::watch(dev_t device, ino_t inode) {
  if (watch_fd_ >= 0 && device == device_ && inode == inode_) {
    drain(watch_fd_);
    return;
  }
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0 && ::inotify_add_watch(watch_fd_, ".", kChanges) < 0) {
    ::close(watch_fd_);
    watch_fd_ = -1;
  }
}

// A kept listing holds while nothing was reported and the directory is still
// the same one with the same time stamps (which also tells of changes the
// watch cannot see, such as another computer's on a network disk).
bool DirectoryListing::still_current() {
  if (!valid_ || watch_fd_ < 0 || drain(watch_fd_)) return false;
  struct stat st{};
  return ::stat(".", &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ &&
         same_time(st.st_mtim, modified_) && same_time(st.st_ctim, changed_);
}

// The watch is set (or its old events read) before the directory is read,
// so whatever changes while it is read is reported for the next call.
void DirectoryListing::refresh() {
  struct stat st{};
  const bool known = ::stat(".", &st) == 0;
  if (keep_ && known) watch(st.st_dev, st.st_ino);
  names_.clear();
  shown_.clear();
  shown_valid_ = false;
  if (DIR* dir = ::opendir(".")) {
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names_.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names_.begin(), names_.end());
  folded_.clear();
  folded_.reserve(names_.size());
  for (const std::string& name : names_) folded_.emplace_back(folded(name), name);
  std::stable_sort(folded_.begin(), folded_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  valid_ = keep_ && known && watch_fd_ >= 0;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  modified_ = st.st_mtim;
  changed_ = st.st_ctim;
}

const std::string* DirectoryListing::any_case(const std::string& name) {
  if (!still_current()) refresh();
  const std::string key = folded(name);
  const auto it = std::lower_bound(folded_.begin(), folded_.end(), key,
                                   [](const auto& entry, const std::string& k) { return entry.first < k; });
  return it != folded_.end() && it->first == key ? &it->second : nullptr;
}

// Names starting with a point are hidden files: not listed, though their
// names still keep an 8.3 name from another file.
const std::vector<ShownName>& DirectoryListing::shown() {
  if (!still_current()) refresh();
  if (!shown_valid_) {
    std::vector<HostEntry> entries;
    entries.reserve(names_.size());
    for (const std::string& name : names_) entries.push_back({name, name[0] != '.' && dos_regular(name)});
    shown_ = dos_short_names(std::move(entries));
    shown_valid_ = true;
  }
  return shown_;
}

const std::string* DirectoryListing::shown_as(const std::string& name) {
  const std::vector<ShownName>& list = shown();
  const std::string key = raised(name);
  const auto it = std::lower_bound(list.begin(), list.end(), key,
                                   [](const ShownName& n, const std::string& k) { return n.shown < k; });
  return it != list.end() && it->shown == key ? &it->host : nullptr;
}

}  // namespace pc
