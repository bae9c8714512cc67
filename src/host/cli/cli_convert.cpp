#include "host/cli/cli_convert.h"

#include <cstdio>
#include <optional>

#include "host/cli/cli_args.h"
#include "host/cli/picture_formats.h"

namespace host {

std::string convert_usage() {
  return "usage: vekpaint convert IN OUT [--at X,Y] [--scale N] [--network MCC-MNC] [--force]\n"
         "\n"
         "  IN, OUT              a picture file, .ngg .nol .bmp or .png by its\n"
         "                       extension, or a bank slot BANK:A .. BANK:R (a bank\n"
         "                       OUT names that is not there is made, 18 empty slots)\n"
         "  --at X,Y             the 72x14 region whose top-left pixel is X,Y, from a\n"
         "                       larger picture (default: the top left of a picture\n"
         "                       of at most 72x14)\n"
         "  --scale N            a PNG N times as large (1..32, default 1)\n"
         "  --network MCC-MNC    the network of a .nol written (default: that of a\n"
         "                       .nol read)\n"
         "  --force              replace an existing OUT, or a slot that holds a picture\n"
         "\n"
         "Exit status: 0 done, 2 bad command line or a picture that cannot be read\n"
         "or written.\n";
}

int run_convert(const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  const CommandSpec syntax{"convert", {"--at", "--scale", "--network"}, {"--force"}};
  if (!parse_command_args(args, syntax, parsed, error)) return command_failure("convert", error);
  if (parsed.help) {
    std::fputs(convert_usage().c_str(), stdout);
    return 0;
  }
  if (parsed.positional.size() != 2)
    return command_failure("convert", "wants IN and OUT (vekpaint convert --help)");

  std::optional<Point> at;
  WriteSettings settings;
  settings.force = parsed.has("--force");
  if (const std::string* text = parsed.value("--at")) {
    Point point;
    if (!parse_point(*text, point)) return command_failure("convert", "--at wants X,Y (0 or more), not '" + *text + "'");
    at = point;
  }
  if (const std::string* text = parsed.value("--scale")) {
    if (!parse_count(*text, 1, PNG_MAX_SCALE, settings.scale))
      return command_failure("convert", "--scale wants 1 .. " + std::to_string(PNG_MAX_SCALE) + ", not '" + *text + "'");
  }
  if (const std::string* text = parsed.value("--network")) {
    NetworkCode code;
    if (!parse_network_code(*text, code))
      return command_failure("convert", "--network wants MCC-MNC (0..999, 0..99), not '" + *text + "'");
    settings.network = code;
  }

  PictureTarget in, out;
  if (!parse_picture_target(parsed.positional[0], in, error) ||
      !parse_picture_target(parsed.positional[1], out, error))
    return command_failure("convert", error);
  if (settings.scale != 1 && out.format != PictureFormat::Png)
    return command_failure("convert", "--scale is for a PNG written");
  if (settings.network && out.format != PictureFormat::Nol)
    return command_failure("convert", "--network is for a .nol written");

  PictureFile picture;
  if (!read_picture(in, at, picture, error)) return command_failure("convert", error);
  if (!write_picture(out, picture, settings, error)) return command_failure("convert", error);
  return 0;
}

}  // namespace host
