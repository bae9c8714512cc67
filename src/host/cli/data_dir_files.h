#pragma once
// Pictures that leave the program or come to it through the window: Ctrl+E
// writes the picture on the editor as the next free VEKnnn.NGG and
// VEKnnn.PNG, a file dropped on the window is copied in under a free 8.3
// name, ready for the program's FILE button. Both work in the data
// directory, beside the program's own files, and never touch its screens.
#include <filesystem>
#include <string>

#include "host/cli/picture_files.h"

namespace host {

// Writes `rows` as VEKnnn.NGG and VEKnnn.PNG in `dir`, nnn the first number
// 001 .. 999 for which neither name is taken (in any case). Returns the note
// for the window's title: what was written, or why nothing was.
std::string export_picture(const PictureRows& rows, const std::filesystem::path& dir);

// The same for the picture the program holds now.
std::string export_current_picture(const std::filesystem::path& dir);

// Takes the file at `source` into `dir` under a free 8.3 name made from its
// own: a text bitmap of 72x14 and a BMP the program's import takes are
// copied; a two-colour PNG or BMP of at most 320x200 becomes a BMP the import
// takes; any other picture read (larger, colour, grey, JPEG, GIF, a text
// bitmap of another size) becomes the 72x14 NGG (a .NOL: NOL, its network
// code kept) that `vekpaint convert` makes of it by default (picture_logo.h).
// Returns the note for the title.
std::string take_dropped_file(const std::filesystem::path& source, const std::filesystem::path& dir);

// What the simulated phone beams when it was given no picture: phone.ngg of
// the data directory (the current directory), found and confined as the
// program's own files are (any case; a link only to a file inside the data
// directory), a regular file of at most PHONE_PICTURE_LIMIT bytes holding a
// text bitmap or a 72x14 PNG; otherwise the test picture.
struct PhonePicture {
  PictureRows rows{};
  std::string source;   // the file's name, or "a test picture"
  std::string refusal;  // why a phone.ngg that is there was not taken, or empty
};
PhonePicture phone_picture();

// The 8.3 name for a file called `name` (its stem in capitals, only letters,
// digits, '_' and '-', at most 8 characters; "PICTURE" when nothing is left)
// with `extension` (".NGG"), made free in `dir` by a number at its end.
// Empty when no such name is free.
std::string free_short_name(const std::string& name, const std::string& extension, const std::filesystem::path& dir);

}  // namespace host
