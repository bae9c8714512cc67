#pragma once
// Files the host reads for itself, not for the program: the picture the
// simulated phone beams, the pictures a scenario hands it. Such a read never
// waits (a fifo, a device or a directory is refused without being read) and
// never takes more than a given size; a file of the data directory is found
// and confined as the program's DOS files are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

enum class HostRead {
  Done,     // `out` holds the whole file
  Missing,  // no such file
  Refused,  // there, but not read: `error` says why
};

// The whole of `path`, a regular file (or a link to one) of at most `limit`
// bytes. `error` names the path: "cannot open 'x': ...", "'x' is a
// directory", "'x' is not a regular file", "'x' is larger than N bytes".
HostRead read_host_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                        std::string& error);

// The same for the plain name `name` in the data directory (the current
// directory): the entry of that name, else the first in byte order that
// differs only in case (its host name in `found`); a link counts only when it
// ends at a file inside the data directory, and one that leads out or to
// nothing is refused.
HostRead read_data_file(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& out,
                        std::string& found, std::string& error);

}  // namespace pc
