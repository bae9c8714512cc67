/*
 * Turns a command's picture options into one checked request, and that request into the 72x14
 * picture. The parser checks each value, then refuses options that do not go together, and works
 * out whether a picture read must be fitted and toned. The second step reads a picture or renders
 * a line of text, depending only on whether the request holds a text.
 */
#include "host/cli/picture_request.h"

#include "image/image.h"
#include "image/options.h"

namespace host {
namespace {

// The largest --text-size: far beyond any that fits 14 rows.
constexpr int kMaxTextSize = 255;

}  // namespace

const std::vector<std::string> kPictureValuedOptions = {"--at",   "--size", "--fit",  "--dither",
                                                        "--threshold", "--text", "--font", "--text-size"};
const std::vector<std::string> kPictureFlagOptions = {"--invert"};

bool parse_picture_request(const CommandArgs& parsed, PictureRequest& out, std::string& error) {
  // Filled apart from `out`, so a refused command line leaves the caller's request as it was.
  // Values are checked before combinations: a malformed --at beside --text is reported as
  // malformed, not as out of place.
  PictureRequest request;
  if (const std::string* text = parsed.value("--at")) {
    Point point;
    if (!parse_point(*text, point)) {
      error = "--at wants X,Y (0 or more), not '" + *text + "'";
      return false;
    }
    request.read.at = point;
  }
  if (const std::string* text = parsed.value("--size")) {
    RegionSize size;
    if (!image::parse_size(*text, size.width, size.height, image::kMaxSide)) {
      error = "--size wants WxH (1 .. " + std::to_string(image::kMaxSide) + " each), not '" + *text + "'";
      return false;
    }
    request.read.size = size;
  }
  if (const std::string* text = parsed.value("--fit")) {
    if (!image::parse_fit_mode(*text, request.read.fit)) {
      error = "--fit wants contain, cover or stretch, not '" + *text + "'";
      return false;
    }
  }
  if (const std::string* text = parsed.value("--dither")) {
    if (!image::parse_dither(*text, request.read.tone.dither)) {
      error = "--dither wants floyd, atkinson, ordered or none, not '" + *text + "'";
      return false;
    }
  }
  if (const std::string* text = parsed.value("--threshold")) {
    if (!image::parse_threshold(*text, request.read.tone.threshold)) {
      error = "--threshold wants auto or 0 .. 255, not '" + *text + "'";
      return false;
    }
  }
  if (const std::string* text = parsed.value("--text-size")) {
    if (!parse_count(*text, 1, kMaxTextSize, request.text_options.size)) {
      error = "--text-size wants 1 .. " + std::to_string(kMaxTextSize) + " (pixels), not '" + *text + "'";
      return false;
    }
  }
  if (const std::string* font = parsed.value("--font")) request.text_options.font = *font;
  request.invert = parsed.has("--invert");
  // Kept twice because a picture read takes it from the tone settings, a text from request.invert.
  request.read.tone.invert = request.invert;

  if (const std::string* text = parsed.value("--text")) {
    request.text = *text;
    // --invert is not listed, since it works for a text too. The first match in this order is the
    // one named: --fit and --at beside --text complain of --at.
    for (const char* option : {"--at", "--size", "--fit", "--dither", "--threshold"})
      if (parsed.value(option)) {
        error = std::string(option) + " is for a picture read, not --text";
        return false;
      }
  } else {
    for (const char* option : {"--font", "--text-size"})
      if (parsed.value(option)) {
        error = std::string(option) + " is for --text";
        return false;
      }
  }
  // --at is left out: a region alone still lets a one-bit picture through pixel for pixel. Giving
  // an option counts, not its value, so --fit contain sets this although contain is the default.
  request.read.shaped = request.read.size || parsed.value("--fit") || parsed.value("--dither") ||
                        parsed.value("--threshold") || request.invert;
  out = std::move(request);
  return true;
}

bool make_requested_picture(const PictureRequest& request, const PictureTarget& in, PictureFile& out,
                            std::string& error) {
  // The optional decides, not the length of the text, so an empty text still goes to the renderer.
  // `in` is not looked at for a text.
  if (!request.text) return read_picture(in, request.read, out, error);
  PictureFile picture;
  if (!text_picture(*request.text, request.text_options, request.invert, picture.rows, error)) return false;
  out = picture;
  return true;
}

// The layout matters to man_page.cpp, which reads such lines by their blanks: a term after exactly
// two, at least two more before its description, and further lines indented deeper than two. A
// paragraph starts at the left edge after an empty line.
std::string picture_request_usage() {
  return "  IN                   a picture file: .ngg .nol by their extension, any\n"
         "                       other (.bmp .png .jpg .gif, any size and colour) by\n"
         "                       its first bytes; or a bank slot BANK:A .. BANK:R\n"
         "  --at X,Y             the region whose top-left pixel is X,Y (72x14 unless\n"
         "                       --size says)\n"
         "  --size WxH           the region's size (at --at, else at 0,0)\n"
         "  --fit MODE           contain (default: all of it, aspect kept, centred),\n"
         "                       cover (fills 72x14, the overhang cut off) or stretch\n"
         "  --dither MODE        floyd (default), atkinson, ordered or none\n"
         "  --threshold T        auto (default, Otsu's method) or 0 .. 255\n"
         "  --invert             swap dark and light\n"
         "  --text TEXT          the text (one line, UTF-8) centred in 72x14, in place\n"
         "                       of IN\n"
         "  --font NAME|FILE     a fontconfig name or a font file (default: Terminus,\n"
         "                       else the sans-serif font)\n"
         "  --text-size N        pixels (default: the largest that fits)\n"
         "\n"
         "A one-bit picture (a text bitmap, a bank slot, any picture of two colours) of at\n"
         "most 72x14, or its 72x14 region at --at, is taken pixel for pixel unless\n"
         "--size, --fit, --dither, --threshold or --invert is given; any other picture\n"
         "is fitted into 72x14 and made one bit.\n";
}

}  // namespace host
