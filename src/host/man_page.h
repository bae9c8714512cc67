#pragma once
// The manual page vekpaint(1), made from the same texts as --help and each
// command's --help, so the two cannot tell different things. `vekpaint --man`
// prints it; the installation writes it with that.
//
// The texts are read by their layout: "usage:" and the lines indented under
// it are the synopsis; a line "  TERM   text" (two spaces, the term, two or
// more spaces) is an option with its description, and lines indented to the
// description's column continue it (deeper ones start a line of their own);
// other lines are paragraphs, a blank line ends one.
#include <string>
#include <vector>

namespace host {

struct ManCommand {
  std::string name;   // "convert"
  std::string usage;  // its --help text
};

// The whole page in roff (man macros).
std::string man_page(const std::string& version, const std::string& usage, const std::vector<ManCommand>& commands);

}  // namespace host
