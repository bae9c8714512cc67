// Bad input: files cut short anywhere, sizes past the limits declared by
// small files (refused from the header, before the pixels' memory is
// taken), BMP size fields read whole, too many JPEG scans, and paths that
// are no regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "image/decoders.h"
#include "image/image.h"
#include "image_fixtures.h"

namespace image_test {
namespace {

Rgba photo(int x, int y) {
  return Rgba{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 9), static_cast<std::uint8_t>(x * y),
              static_cast<std::uint8_t>(150 + x)};
}
int quarters(int x, int y) { return (x / 5 + y) % 4; }
const std::vector<Rgba> kFour = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

struct Named {
  std::string name;
  Bytes bytes;
};

std::vector<Named> whole_files() {
  std::vector<Named> files;
  for (const bool interlace : {false, true}) {
    PngRecipe p{37, 23, PNG_COLOR_TYPE_RGBA, 8, interlace};
    p.pixel = photo;
    files.push_back({interlace ? "png interlaced" : "png", make_png(p)});
  }
  {
    PngRecipe p{37, 23, PNG_COLOR_TYPE_PALETTE, 2};
    p.palette = kFour;
    p.index = quarters;
    files.push_back({"png palette", make_png(p)});
  }
  for (const bool progressive : {false, true}) {
    JpegRecipe j{37, 23, 3, 90, progressive};
    j.pixel = photo;
    files.push_back({progressive ? "jpeg progressive" : "jpeg", make_jpeg(j)});
  }
  for (const bool interlace : {false, true}) {
    GifRecipe g{37, 23, kFour};
    GifFrame f{0, 0, 37, 23, interlace};
    f.index = quarters;
    g.frames.push_back(f);
    files.push_back({interlace ? "gif interlaced" : "gif", make_gif(g)});
  }
  {
    BmpRecipe b{37, 23, 24};
    b.pixels = bmp_rows(37, 23, 24, false, [](int x, int y) { return static_cast<std::uint32_t>(x * y * 1000); });
    files.push_back({"bmp 24", make_bmp(b)});
    BmpRecipe r{37, 23, 8, 1, 40, kFour};
    r.pixels = bmp_rle(37, 23, false, quarters);
    files.push_back({"bmp rle8", make_bmp(r)});
    BmpRecipe f{37, 23, 4, 2, 40, kFour};
    f.pixels = bmp_rle(37, 23, true, quarters);
    files.push_back({"bmp rle4", make_bmp(f)});
  }
  return files;
}

// Cut anywhere, a file is refused with a message, unless all that is
// missing is what comes after the picture (a GIF's trailer, a BMP's last
// padding, an RLE end mark): then it gives exactly the whole file's picture.
TEST(ImageHostile, FilesCutShortAtEveryLength) {
  for (const Named& file : whole_files()) {
    SCOPED_TRACE(file.name);
    image::Image whole;
    std::string error;
    ASSERT_TRUE(image::decode_image(file.bytes, whole, error)) << error;
    for (std::size_t n = 0; n < file.bytes.size(); ++n) {
      const Bytes cut(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      image::Image out;
      std::string message;
      if (image::decode_image(cut, out, message)) {
        EXPECT_GE(n + 2, file.bytes.size()) << "cut to " << n << " bytes is taken";
        EXPECT_EQ(out.grey, whole.grey) << "cut to " << n << " bytes";
      } else {
        EXPECT_FALSE(message.empty()) << n;
        EXPECT_TRUE(out.grey.empty());
      }
    }
  }
}

void put_be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// A small PNG whose header declares another size (with a good CRC).
Bytes png_declaring(std::uint32_t w, std::uint32_t h) {
  PngRecipe p{4, 4, PNG_COLOR_TYPE_GRAY, 8};
  p.pixel = [](int, int) { return Rgba{9, 9, 9}; };
  Bytes b = make_png(p);
  put_be(b, 16, w, 4);
  put_be(b, 20, h, 4);
  put_be(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)), 4);
  return b;
}

// A small baseline JPEG whose frame header declares another size.
Bytes jpeg_declaring(std::uint16_t w, std::uint16_t h) {
  JpegRecipe j{16, 16, 1, 90};
  j.pixel = [](int, int) { return Rgba{9, 9, 9}; };
  Bytes b = make_jpeg(j);
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      put_be(b, i + 5, h, 2);
      put_be(b, i + 7, w, 2);
      break;
    }
  }
  return b;
}

// A small GIF whose screen, or whose frame, declares another size.
Bytes gif_declaring(std::uint16_t w, std::uint16_t h, bool frame) {
  GifRecipe g{4, 4, kFour};
  GifFrame f{0, 0, 4, 4};
  f.index = quarters;
  g.frames.push_back(f);
  Bytes b = make_gif(g);
  std::size_t at = 6;  // the screen's width and height
  if (frame) {
    at = 13 + 3 * kFour.size();
    while (b[at] != 0x2C) at += 2 + b[at + 2] + 1 + 1;  // over the extension: 21 F9 len .. 00
    at += 5;
  }
  b[at] = static_cast<std::uint8_t>(w), b[at + 1] = static_cast<std::uint8_t>(w >> 8);
  b[at + 2] = static_cast<std::uint8_t>(h), b[at + 3] = static_cast<std::uint8_t>(h >> 8);
  return b;
}

Bytes bmp_declaring(std::int32_t w, std::int32_t h, std::uint16_t bits = 24) {
  BmpRecipe b{w, h, bits};
  b.pixels = Bytes(64, 0x55);
  if (bits <= 8) b.palette = kFour;
  return make_bmp(b);
}

struct Refusal {
  std::string name;
  Bytes bytes;
  std::string message;  // a part of the message
};

void expect_refused(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image out;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(image::decode_image(c.bytes, out, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Refused from the header: no picture was decoded (one would take seconds).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(ImageHostile, SizesPastTheLimitsAreRefusedFromTheHeader) {
  expect_refused({
      {"png 100000x100000", png_declaring(100000, 100000), "the PNG picture is 100000x100000 pixels; at most 16384"},
      {"png a side too long", png_declaring(16385, 1), "is 16385x1 pixels"},
      {"png too many pixels", png_declaring(8193, 8193), "is 8193x8193 pixels"},
      {"jpeg 65000x65000", jpeg_declaring(65000, 65000), "the JPEG picture is 65000x65000 pixels"},
      {"jpeg too many pixels at full size", jpeg_declaring(16000, 16000), "is 16000x16000 pixels"},
      {"gif screen 65535x65535", gif_declaring(65535, 65535, false), "the GIF picture is 65535x65535 pixels"},
      {"gif frame 60000x60000", gif_declaring(60000, 60000, true), "the GIF picture is 60000x60000 pixels"},
      {"bmp 100000x100000", bmp_declaring(100000, 100000), "the BMP picture is 100000x100000 pixels"},
  });
  // Decoded at 1/8, the 16000x16000 JPEG would be small enough: then it is
  // refused for what it is, a file far too short.
  image::Image out;
  std::string error;
  EXPECT_FALSE(image::decode_jpeg(jpeg_declaring(16000, 16000), out, error, {{}, 288, 56}));
  EXPECT_EQ(error.find("pixels"), std::string::npos) << error;
  EXPECT_NE(error, "");
}

// The stored 32-bit fields, read whole and signed.
TEST(ImageHostile, BmpSizeFieldsAndInconsistentFiles) {
  const auto big = static_cast<std::int32_t>(0x80000000u);
  BmpRecipe short_data{100, 100, 24};
  short_data.pixels = Bytes(300 * 10, 0);
  BmpRecipe table_cut{8, 8, 8, 0, 40, kFour};
  table_cut.pixels = Bytes(64, 0);
  Bytes table_bytes = make_bmp(table_cut);
  put_le(table_bytes, 46, 200, 4);  // claims 200 colours
  table_bytes.resize(14 + 40 + 4 * 100);
  Bytes offset_past = bmp_declaring(4, 4);
  put_le(offset_past, 10, 1u << 30, 4);
  Bytes header_20 = bmp_declaring(4, 4);
  put_le(header_20, 14, 20, 4);
  BmpRecipe rle_bits{8, 8, 4, 1, 40, kFour};
  rle_bits.pixels = bmp_rle(8, 8, false, quarters);
  expect_refused({
      {"width 0", bmp_declaring(0, 8), "gives a width of 0"},
      {"height 0", bmp_declaring(8, 0), "gives a height of 0"},
      {"width 2^31", bmp_declaring(big, 8), "gives a width of -2147483648"},
      {"height 2^31", bmp_declaring(8, big), "the BMP picture is 8x2147483648 pixels"},
      {"width 65536", bmp_declaring(65536, 8), "the BMP picture is 65536x8 pixels"},
      {"height 65536", bmp_declaring(8, 65536), "the BMP picture is 8x65536 pixels"},
      {"height -65522", bmp_declaring(8, -65522), "the BMP picture is 8x65522 pixels"},
      {"width -65522", bmp_declaring(-65522, 8), "gives a width of -65522"},
      {"pixels past the end", make_bmp(short_data), "is shorter than its picture"},
      {"colour table past the end", table_bytes, "ends inside its colour table"},
      {"data offset past the end", offset_past, "ends before its pixels"},
      {"unknown header", header_20, "has a header of 20 bytes"},
      {"3 bits a pixel", bmp_declaring(4, 4, 3), "has 3 bits a pixel"},
      {"RLE8 of 4 bits", make_bmp(rle_bits), "is RLE8 compressed with 4 bits"},
  });
}

TEST(ImageHostile, JpegOfTooManyScansAndGifsWithoutPicture) {
  JpegRecipe j{16, 16, 3, 90, true, true};
  j.pixel = photo;
  Bytes gif = gif_declaring(4, 4, false);
  gif[10] &= 0x7F;  // no global colour table, and its bytes taken out
  gif.erase(gif.begin() + 13, gif.begin() + 13 + 3 * static_cast<std::ptrdiff_t>(kFour.size()));
  const Bytes trailer_only = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'};
  expect_refused({
      {"jpeg of 192 scans", make_jpeg(j), "more than 100 scans"},
      {"gif of no picture", trailer_only, "holds no picture"},
      {"gif without colour table", gif, "the GIF file has no colour table"},
  });
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vekimage-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const Bytes& b) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                       static_cast<std::streamsize>(b.size()));
  }
  std::filesystem::path dir_;
};

// Neither a fifo nobody writes to nor a device is read from: both would
// block or never end.
TEST_F(ImageFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("dir"));
  write("small", Bytes(1000, 7));
  write("large", Bytes(1001, 7));
  struct Read {
    std::string path;
    std::size_t max;
    std::string message;  // empty: read
  };
  const Read cases[] = {
      {path("fifo"), 1000, " is a fifo, not a picture file"},
      {path("dir"), 1000, " is a directory, not a picture file"},
      {"/dev/zero", 1000, " is a device, not a picture file"},
      {path("missing"), 1000, "No such file or directory"},
      {path("large"), 1000, " is larger than 1000 bytes"},
      {path("small"), 1000, ""},
  };
  for (const Read& c : cases) {
    SCOPED_TRACE(c.path);
    Bytes out;
    std::string error;
    const bool ok = image::read_image_bytes(c.path, out, error, c.max);
    EXPECT_EQ(ok, c.message.empty()) << error;
    if (ok) {
      EXPECT_EQ(out, Bytes(1000, 7));
    } else {
      EXPECT_EQ(error.rfind(c.path, 0), 0u) << error;  // the message names the path first
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

TEST_F(ImageFiles, ReadImageFileDecodesAndNamesThePathInMessages) {
  PngRecipe p{5, 3, PNG_COLOR_TYPE_GRAY, 8};
  p.pixel = [](int x, int) { return Rgba{static_cast<std::uint8_t>(x * 60), 0, 0}; };
  write("p.txt", make_png(p));  // the name says nothing; the bytes do
  write("bad.png", {'B', 'M', 1, 2});
  image::Image out;
  std::string error;
  ASSERT_TRUE(image::read_image_file(path("p.txt"), out, error)) << error;
  EXPECT_EQ(out.width, 5);
  EXPECT_EQ(out.at(4, 2), 240);
  EXPECT_FALSE(image::read_image_file(path("bad.png"), out, error));
  EXPECT_EQ(error, path("bad.png") + ": the BMP file ends early or is no BMP file");
}

}  // namespace
}  // namespace image_test
