#pragma once
// The per-user data directory, $XDG_DATA_HOME/vekpaint (by default
// ~/.local/share/vekpaint), where the program runs when it is not started in
// a data directory of its own, and which vekpaint-launch always uses. It is
// filled with copies of the shipped files (the bank VEK.14, the font VEK.15,
// vek.ini) that are missing; a file that is there is never replaced.
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The files copied into a per-user data directory.
const std::vector<std::string>& shipped_file_names();

// $XDG_DATA_HOME/vekpaint when XDG_DATA_HOME is absolute (a relative one is
// ignored, as the XDG rules say), else $HOME/.local/share/vekpaint; empty
// with a message in `error` when neither is set.
std::filesystem::path user_data_directory(std::string& error);

// Where the shipped files are for the program at `binary`: share/vekpaint
// beside its ../share when installed, the source tree's data/ for the
// binary in the build tree. Empty when there is none.
std::filesystem::path shipped_data_directory(const std::filesystem::path& binary);

// The path of the running program (/proc/self/exe), empty when unknown.
std::filesystem::path running_binary();

// Whether `dir` is a data directory: it holds a VEK.14 (any case).
bool is_data_directory(const std::filesystem::path& dir);

// Makes `dir` (and its parents) and copies into it each file of
// shipped_file_names() found in `shipped` that `dir` lacks in any case. A
// copy is written whole under a temporary name and linked in, so it never
// replaces a file that appeared meanwhile; it is the user's to change
// whatever the shipped file's mode. False with a message when `dir` cannot be
// made or a copy cannot be written.
bool fill_data_directory(const std::filesystem::path& dir, const std::filesystem::path& shipped,
                         std::string& error);

// The per-user data directory, made and filled for the running program.
std::filesystem::path prepare_user_data_directory(std::string& error);

}  // namespace host
