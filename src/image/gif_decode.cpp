// GIF through giflib, record by record up to the first frame, whose rows
// are decoded one at a time straight onto the logical screen: neither the
// later frames nor a raster of the first are ever held.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "image/decoders.h"
#include "image/light.h"

namespace image {

namespace {

// `at` never passes bytes.size(), so the subtraction in read_input() cannot wrap. giflib keeps a
// pointer to this record, which must therefore outlive the GifReader.
struct Input {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Hands over what is left when giflib asks for more: with 3 bytes remaining and 8 wanted it
// returns 3, and giflib takes the short count as a failed read. A negative length reads nothing.
int read_input(GifFileType* gif, GifByteType* buffer, int length) {
  auto* in = static_cast<Input*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), in->bytes.size() - in->at);
  std::memcpy(buffer, in->bytes.data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

class GifReader {
 public:
  // Opened in the body because members are initialised in order: in the initialiser list,
  // open_error_ would be set to 0 after DGifOpen had stored its code there.
  explicit GifReader(Input& input) { gif_ = DGifOpen(&input, read_input, &open_error_); }
  ~GifReader() {
    int ignored = 0;
    if (gif_) DGifCloseFile(gif_, &ignored);
  }
  // A copy would close the same giflib handle twice.
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  GifFileType* get() const { return gif_; }
  int open_error() const { return open_error_; }

 private:
  GifFileType* gif_ = nullptr;
  int open_error_ = 0;
};

std::string library_message(int code) {
  const char* text = GifErrorString(code);
  return std::string("the GIF file cannot be read: ") + (text ? text : "unknown error");
}

// The reasons giflib gives for data that stops.
bool ends_early(int code) { return code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON; }

std::string failure(const GifFileType* gif) {
  return ends_early(gif->Error) ? std::string("the GIF file ends early") : library_message(gif->Error);
}

// Reads the records before the first frame; the last graphic control
// extension among them gives its transparent index (-1: none).
bool find_first_frame(GifFileType* gif, int& transparent, std::string& error) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      error = failure(gif);
      return false;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) return true;
    if (type == TERMINATE_RECORD_TYPE) {
      error = "the GIF file holds no picture";
      return false;
    }
    if (type != EXTENSION_RECORD_TYPE) {
      error = "the GIF file is corrupt: a record of unknown type";
      return false;
    }
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
      error = failure(gif);
      return false;
    }
    // block[0] is the length of the sub-block and its data start at block[1]. A later control
    // extension without transparency sets the index back to -1, so an earlier one does not linger.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    // The sub-blocks have to be read up to the null that ends them, or the next record type would
    // be taken from the middle of this extension.
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
        error = failure(gif);
        return false;
      }
    }
  }
}

}  // namespace

bool decode_gif(std::span<const std::uint8_t> bytes, Image& out, std::string& error) {
  Input input{bytes};
  GifReader reader(input);
  GifFileType* gif = reader.get();
  if (!gif) {
    // There is no handle to ask for its error here, so the code comes from the reader.
    error = ends_early(reader.open_error()) ? std::string("the GIF file ends early") : library_message(reader.open_error());
    return false;
  }
  int transparent = -1;
  if (!find_first_frame(gif, transparent, error)) return false;
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    error = failure(gif);
    return false;
  }
  const GifImageDesc& frame = gif->Image;
  // The frame is checked apart from the screen because it may be larger, and its own size sets the
  // line buffer and the number of rows decoded.
  if (!size_allowed("GIF", frame.Width, frame.Height, error)) return false;
  // A screen of no size (some writers leave it so) is the frame's.
  const std::int64_t screen_w = gif->SWidth > 0 ? gif->SWidth : std::int64_t{frame.Left} + frame.Width;
  // Widened to 64 bits before adding, so the check below sees the true sum: no screen height, Top
  // 10 and Height 50 give 60.
  const std::int64_t screen_h = gif->SHeight > 0 ? gif->SHeight : std::int64_t{frame.Top} + frame.Height;
  if (!size_allowed("GIF", screen_w, screen_h, error)) return false;
  // A frame's own table takes precedence over the file's shared one.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) {
    error = "the GIF file has no colour table";
    return false;
  }

  // Index to grey; indices past the table are black.
  const LightTables& t = light_tables();
  // With 256 entries, one for each value a pixel byte can have, the copying loop needs no bounds
  // check.
  std::array<std::uint8_t, 256> grey_of{};
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
    const GifColorType& c = map->Colors[i];
    grey_of[static_cast<std::size_t>(i)] = grey_of_rgb(t, c.Red, c.Green, c.Blue);
  }
  // Must follow the loop above, which would otherwise put the table's colour back. 255 is the
  // white the screen starts with, so transparent pixels look like uncovered ones.
  if (transparent >= 0 && transparent < 256) grey_of[static_cast<std::size_t>(transparent)] = 255;

  const int width = static_cast<int>(screen_w), height = static_cast<int>(screen_h);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
  // As wide as the frame even where the screen cuts it, since giflib writes the full row.
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // The rows in the order they are stored: interlaced ones in four passes.
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  // With 10 interlaced rows the passes take 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9,
  // so each row comes once. In a frame of 3 rows the second pass starts past the end and does
  // nothing.
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        error = failure(gif);
        return false;
      }
      const std::int64_t y = std::int64_t{frame.Top} + row;
      // The row is decoded before it is dropped, because the compressed rows can only be read in
      // sequence. The loop goes on because a later interlace pass returns to rows higher up.
      if (y >= height) continue;
      std::uint8_t* dest = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      // Clips the row to the screen: Left 90 and Width 20 on a screen 100 wide give x from 0 to 9,
      // landing on columns 90 to 99. A frame wholly to the right makes `last` zero or negative,
      // and nothing is copied.
      const int first = std::max(0, -frame.Left), last = std::min(frame.Width, width - frame.Left);
      for (int x = first; x < last; ++x) dest[frame.Left + x] = grey_of[line[static_cast<std::size_t>(x)]];
    }
  }
  // `out` is first touched here, so a failure leaves it as it was. Nothing after the first frame's
  // rows is read, so damage further on does not matter.
  out.width = out.source_width = width;
  out.height = out.source_height = height;
  out.grey = std::move(grey);
  return true;
}

}  // namespace image
