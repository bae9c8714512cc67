#pragma once
// `vekpaint convert IN OUT`: a picture from one file or bank slot to another.
#include <string>
#include <vector>

namespace host {

// Runs the command on its arguments (those after "convert"). Returns 0, or
// 2 with a message on stderr for a bad command line or anything that cannot
// be read or written.
int run_convert(const std::vector<std::string>& args);

std::string convert_usage();

}  // namespace host
