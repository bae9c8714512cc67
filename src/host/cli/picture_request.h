#pragma once
// What `convert` and `show` make their 72x14 picture from: a picture read
// (IN) shaped by --at, --size, --fit, --dither, --threshold and --invert, or
// a line of text (--text, with --font, --text-size and --invert). The option
// words and their checks are the same for both commands.
#include <optional>
#include <string>
#include <vector>

#include "host/cli/cli_args.h"
#include "host/cli/picture_logo.h"
#include "image/text.h"

namespace host {

// The options above: those with a value, and the flag.
extern const std::vector<std::string> kPictureValuedOptions;
extern const std::vector<std::string> kPictureFlagOptions;

struct PictureRequest {
  std::optional<std::string> text;  // --text; else a picture read
  ReadSettings read;
  image::TextOptions text_options;
  bool invert = false;
};

// The options of `parsed` (the positional words are not looked at). False
// with the message for a value out of range or options that do not go
// together (a picture's options with --text, --font without it).
bool parse_picture_request(const CommandArgs& parsed, PictureRequest& out, std::string& error);

// The picture: `in` read as `request` says, or the text rendered. False with
// a message naming the file.
bool make_requested_picture(const PictureRequest& request, const PictureTarget& in, PictureFile& out,
                            std::string& error);

// The lines of the usage that tell these options.
std::string picture_request_usage();

}  // namespace host
