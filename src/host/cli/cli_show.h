#pragma once
// `vekpaint show FILE`: a picture drawn in the terminal, made as convert
// makes it (picture_request.h), or all 18 slots of a bank with their letters.
#include <string>
#include <vector>

#include "host/cli/picture_files.h"

namespace host {

// Runs the command on its arguments (those after "show"). Returns 0, or 2
// with a message on stderr.
int run_show(const std::vector<std::string>& args);

std::string show_usage();

// The picture as text lines: with Unicode half blocks when `unicode` (two
// picture rows a line: ▀ the upper one set, ▄ the lower, █ both, a space
// neither), else one row a line of '#' (set) and '.' (clear).
std::string draw_picture(const PictureRows& rows, bool unicode);

// Whether the terminal takes UTF-8: the character type the environment
// gives (LC_ALL, LC_CTYPE, LANG) has the UTF-8 code set. The process's own
// locale is left as it was.
bool terminal_takes_utf8();

}  // namespace host
