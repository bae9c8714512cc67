#pragma once
// The names DOS shows for the files of a directory whose host names need
// not fit 8.3. Private to the PC layer.
#include <string>
#include <vector>

namespace pc {

// One directory entry as the host names it. `listed` entries are the ones
// find first / find next report; the others (directories, hidden files)
// still keep their own 8.3 name from being shown for another file.
struct HostEntry {
  std::string host;
  bool listed = false;
};

struct ShownName {
  std::string shown;  // the 8.3 name, upper case, at most 12 characters
  std::string host;
};

// The 11-character FCB form ("NAME    EXT") of a valid 8.3 name, upper case;
// false when the name does not fit 8.3 or holds a character DOS names lack.
bool dos_fcb_name(const char* name, char out[11]);

// The shown names of the listed entries, in shown-name order. A valid 8.3
// name is shown as itself in upper case, unless an entry earlier in byte
// order has the same upper-case name; every other listed entry gets an
// alias BASIS~N.EXT as FAT long names have them. Aliases are handed out in
// byte order of the host names, so the same entries give the same aliases.
std::vector<ShownName> dos_short_names(std::vector<HostEntry> entries);

}  // namespace pc
