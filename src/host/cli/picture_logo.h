#pragma once
// The 72x14 picture made from what a user gives the commands: a picture read
// (picture_formats.h) or a line of text.
//
// A picture is taken as it is, pixel for pixel, as convert has always taken
// the program's own pictures, when it is one bit a pixel (a text bitmap, a
// bank slot, a BMP the program imports, any picture of at most two grey
// levels), nothing asks to fit or tone it (no --fit, --dither, --threshold,
// --invert or --size), and it is at most 72x14 (then it sits at the top left,
// the rest clear) or --at X,Y picks the 72x14 region at X,Y (what lies past
// its edges clear).
//
// Any other picture (a photo, a colour logo, a one-bit picture larger than
// 72x14 without --at) is fitted into 72x14 and toned to one bit by the image
// library (fit.h, tone.h): by default contain, Floyd-Steinberg, the threshold
// by Otsu's method. The region fitted is the whole picture, or the --size
// region (72x14 when only --at is given) at --at (0,0 when only --size is
// given), which must lie inside the picture.
#include <optional>
#include <string>

#include "host/cli/picture_formats.h"
#include "image/fit.h"
#include "image/text.h"
#include "image/tone.h"

namespace host {

struct RegionSize {
  int width = 0, height = 0;
};

// How a picture read becomes the 72x14 picture.
struct ReadSettings {
  std::optional<Point> at;
  std::optional<RegionSize> size;
  image::FitMode fit = image::FitMode::Contain;
  image::ToneOptions tone;
  // --fit, --dither, --threshold, --invert or --size given: the picture is
  // fitted and toned even when it could be taken as it is.
  bool shaped = false;
};

// What the decoder may be told for these settings (a JPEG decoded reduced
// when the region fitted keeps enough of it).
image::DecodeHint decode_hint(const ReadSettings& settings);

// Whether the picture is taken as it is (above) rather than fitted.
bool taken_as_it_is(const SourcePicture& source, const ReadSettings& settings);

// The 72x14 picture from a picture read. False with the reason (not naming
// the file): a region outside the picture, a picture larger than 72x14 with
// --at past its edges, ...
bool make_picture(const SourcePicture& source, const ReadSettings& settings, PictureRows& out, std::string& error);

// read_source_picture, then make_picture; messages name the file.
bool read_picture(const PictureTarget& from, const ReadSettings& settings, PictureFile& out, std::string& error);
// The same with only --at (or nothing) given.
bool read_picture(const PictureTarget& from, const std::optional<Point>& at, PictureFile& out, std::string& error);

// A line of text rendered into 72x14 (text.h: the font, the size, centred),
// its pixels swapped with `invert`. False with the renderer's message.
bool text_picture(const std::string& text, const image::TextOptions& options, bool invert, PictureRows& out,
                  std::string& error);

// A one-bit bitmap of the image library as the 72x14 picture (its top left).
PictureRows rows_of(const image::Bitmap& bitmap);

}  // namespace host
