#pragma once
// The files a user names to the commands (convert, send, receive) and that
// the window takes in: read only when they are regular files (a directory, a
// fifo or a device is refused before anything waits on it), and written
// whole through a temporary file, so a reader sees the old file or the new
// one, never a part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The file a name means, as the program finds its files: the name itself
// when an entry of that name exists (a link counts, even one that leads
// nowhere), else the first entry of its directory, in byte order, whose
// name is the same but for case, else the name itself.
std::string find_name(const std::string& path);

// The whole of a regular file of at most `limit` bytes. False with a
// message naming the file for anything else: missing, a directory, not a
// regular file, too large, unreadable. Never waits on a fifo or a device.
bool read_whole_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                     std::string& error);

// Whether `bytes` could be written as `path` now, checked as the write will
// meet it: `path` itself is not followed, so a link (even one that leads
// nowhere) is an existing entry; a directory is never replaced, any other
// existing entry only with `replace`; the directory must take a new file.
bool check_new_file(const std::string& path, bool replace, std::string& error);

// Writes `bytes` as `path` after the checks of check_new_file: a temporary
// file of a short name in the same directory, then a rename (`replace`) or
// a link that refuses an entry that appeared meanwhile. `path` is never
// written through a link: a link there is itself replaced.
bool write_new_file(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace,
                    std::string& error);

}  // namespace host
