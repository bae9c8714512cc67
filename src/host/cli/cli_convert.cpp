/*
 * Carries out the convert command: it settles the whole command line first, then obtains one
 * picture from a file, a bank slot or a text, and writes it to one target. The parsed options are
 * split between a PictureRequest, which governs how the picture is made, and WriteSettings, which
 * governs how it is stored. Options that do not fit the target's format are refused before the
 * picture is made, and OUT is written only once the picture is complete.
 */
#include "host/cli/cli_convert.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/cli/cli_args.h"
#include "host/cli/cli_show.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_request.h"

namespace host {
namespace {

// The largest --thumbnail size asked for.
constexpr int kMaxThumbnailSize = 4096;

}  // namespace

std::string convert_usage() {
  return "usage: vekpaint convert IN OUT [options]\n"
         "       vekpaint convert --text TEXT OUT [options]\n"
         "\n"
         "  OUT                  a picture file, .ngg .nol .bmp or .png by its\n"
         "                       extension, or a bank slot BANK:A .. BANK:R (a bank\n"
         "                       OUT names that is not there is made, 18 empty slots)\n" +
         picture_request_usage() +
         "\n"
         "  --scale N            a PNG N times as large (1..32, default 1)\n"
         "  --thumbnail S        a PNG whatever OUT is called, at the largest scale\n"
         "                       that keeps it at most S pixels wide (for file\n"
         "                       managers' thumbnailers)\n"
         "  --network MCC-MNC    the network of a .nol written (default: that of a\n"
         "                       .nol read)\n"
         "  --force              replace an existing OUT, or a slot that holds a picture\n"
         "  --preview            draw the picture written in the terminal (as show)\n"
         "\n"
         "Exit status: 0 done, 2 bad command line, a picture that cannot be read\n"
         "or written, or text that fits at no size.\n";
}

int run_convert(const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  CommandSpec syntax{"convert", kPictureValuedOptions, kPictureFlagOptions};
  // The options for making a picture come from shared lists; these are the ones convert adds for
  // writing it.
  syntax.valued.insert(syntax.valued.end(), {"--scale", "--network", "--thumbnail"});
  syntax.flags.insert(syntax.flags.end(), {"--force", "--preview"});
  if (!parse_command_args(args, syntax, parsed, error)) return command_failure("convert", error);
  // Answered before the positionals are counted, so "convert --help" works without IN and OUT.
  if (parsed.help) {
    std::fputs(convert_usage().c_str(), stdout);
    return 0;
  }
  const bool text = parsed.value("--text") != nullptr;
  // The text takes the place of IN, so the only positional left is OUT.
  if (text && parsed.positional.size() != 1)
    return command_failure("convert", "--text makes the picture: give OUT alone (vekpaint convert --help)");
  if (!text && parsed.positional.size() != 2)
    return command_failure("convert", "wants IN and OUT (vekpaint convert --help)");

  PictureRequest request;
  if (!parse_picture_request(parsed, request, error)) return command_failure("convert", error);
  WriteSettings settings;
  settings.force = parsed.has("--force");
  if (const std::string* value = parsed.value("--scale")) {
    if (!parse_count(*value, 1, PNG_MAX_SCALE, settings.scale))
      return command_failure("convert", "--scale wants 1 .. " + std::to_string(PNG_MAX_SCALE) + ", not '" + *value + "'");
  }
  std::optional<int> thumbnail;
  if (const std::string* value = parsed.value("--thumbnail")) {
    int size = 0;
    if (!parse_count(*value, 1, kMaxThumbnailSize, size))
      return command_failure("convert", "--thumbnail wants 1 .. " + std::to_string(kMaxThumbnailSize) +
                                            " (pixels), not '" + *value + "'");
    // The presence of --scale is tested, not its value, so even "--scale 1" is refused together
    // with --thumbnail.
    if (parsed.value("--scale")) return command_failure("convert", "--thumbnail picks the scale itself: not with --scale");
    thumbnail = size;
  }
  if (const std::string* value = parsed.value("--network")) {
    NetworkCode code;
    if (!parse_network_code(*value, code))
      return command_failure("convert", "--network wants MCC-MNC (0..999, 0..99), not '" + *value + "'");
    settings.network = code;
  }

  PictureTarget in, out;
  if (!text && !parse_source_target(parsed.positional[0], in, error)) return command_failure("convert", error);
  // OUT is the last positional in both forms: the only one with --text, the second of two without
  // it.
  const std::string& out_name = parsed.positional.back();
  if (thumbnail) {
    // The thumbnailer's OUT is a temporary name, often without .png.
    PictureTarget named;
    // A name that does not parse is accepted here, as the format is forced to PNG below. Only a
    // name that parses as a bank slot is turned away, because the PNG would otherwise go to a file
    // with the slot's name.
    std::string ignored;
    if (parse_picture_target(out_name, named, ignored) && named.format == PictureFormat::BankSlot)
      return command_failure("convert", "--thumbnail writes a PNG file, not a bank slot");
    out = {PictureFormat::Png, out_name};
    // The division rounds down: a size of two and a half picture widths gives scale 2. A size
    // below one width gives 0, which the clamp lifts to 1, and a very large size stops at
    // PNG_MAX_SCALE.
    settings.scale = std::clamp(*thumbnail / PICTURE_WIDTH, 1, PNG_MAX_SCALE);
  } else if (!parse_picture_target(out_name, out, error)) {
    return command_failure("convert", error);
  }
  // The value is tested here, so an explicit "--scale 1" passes for any format. For a thumbnail
  // out is already PNG.
  if (settings.scale != 1 && out.format != PictureFormat::Png)
    return command_failure("convert", "--scale is for a PNG written");
  if (settings.network && out.format != PictureFormat::Nol)
    return command_failure("convert", "--network is for a .nol written");

  PictureFile picture;
  // The source is read completely before anything is written, so a picture that cannot be made
  // leaves OUT as it was.
  if (!make_requested_picture(request, in, picture, error)) return command_failure("convert", error);
  if (!write_picture(out, picture, settings, error)) return command_failure("convert", error);
  // Reached only after a successful write. It draws the rows held in memory and does not read OUT
  // back.
  if (parsed.has("--preview")) std::fputs(draw_picture(picture.rows, terminal_takes_utf8()).c_str(), stdout);
  return 0;
}

}  // namespace host
