#pragma once
// The current directory as DOS lists it, kept while the directory does not
// change. Private to the PC layer.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "pc/dos_names.h"

namespace pc {

// Every name lookup of DOS (a name in another case, a short alias) and every
// find first needs the whole directory; a program that opens one file after
// another (the file browser's previews) would list it again for each. A
// listing that is kept is watched (inotify) and checked against the
// directory's identity and time stamps before each use, so a file made,
// removed or renamed by anyone, through DOS or not, is seen at the next call.
// Where the directory cannot be watched it is listed again every time.
class DirectoryListing {
 public:
  // `keep`: keep the listing between calls; otherwise each call lists anew.
  explicit DirectoryListing(bool keep);
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The host name that equals `name` without regard to case (ASCII letters),
  // the first in byte order when there are several; nullptr when none.
  const std::string* any_case(const std::string& name);
  // The regular files under the names DOS shows, in shown-name order
  // (dos_short_names).
  const std::vector<ShownName>& shown();
  // The host name shown under `name` (any case), or nullptr.
  const std::string* shown_as(const std::string& name);
  // Forgets what was kept (DOS made, wrote or removed a file).
  void forget();

 private:
  void refresh();
  bool still_current();
  void watch(dev_t device, ino_t inode);

  bool keep_;
  int watch_fd_ = -1;
  bool valid_ = false;
  bool shown_valid_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  struct timespec modified_{}, changed_{};
  std::vector<std::pair<std::string, std::string>> folded_;  // (name in lower case, host name), sorted
  std::vector<std::string> names_;                           // every entry in byte order
  std::vector<ShownName> shown_;
};

}  // namespace pc
