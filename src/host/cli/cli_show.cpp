/*
 * Draws a picture, or a whole bank slot by slot, as text on standard output. run_show parses the
 * arguments, asks once whether the terminal takes UTF-8, and has the picture made from a file or
 * from --text. If that fails and the input is a file of unknown format with a bank's size, it
 * turns to draw_bank, which sends each slot that isn't empty through the same draw_picture. Text
 * goes to standard output only after all of it has been built, so a failure prints no partial
 * drawing.
 */
#include "host/cli/cli_show.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/cli/bank_file.h"
#include "host/cli/cli_args.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_request.h"
#include "host/cli/user_files.h"

namespace host {
namespace {

// Each slot of a bank, with its letter; an empty slot (all its bytes 0, as
// the program keeps one) as the word.
bool draw_bank(const std::string& path, const PictureRequest& request, bool unicode, std::string& out,
               std::string& error) {
  // Collected here and moved to out only at the end, so a slot that fails leaves the caller's
  // string as it was.
  std::string text;
  for (int slot = 0; slot < BANK_SLOTS; ++slot) {
    SourcePicture source;
    if (!read_source_picture({PictureFormat::BankSlot, path, slot}, source, error)) return false;
    const std::string letter(1, static_cast<char>('A' + slot));
    if (slot > 0) text += "\n";
    // Tested on the source pixels before make_picture, so an empty slot gets its one line and
    // can't fail the whole bank there.
    if (std::none_of(source.bitmap.pixels.begin(), source.bitmap.pixels.end(), [](std::uint8_t p) { return p != 0; })) {
      text += letter + " (empty)\n";
      continue;
    }
    PictureRows rows{};
    if (!make_picture(source, request.read, rows, error)) {
      error = "slot " + letter + " of '" + path + "': " + error;
      return false;
    }
    const std::string drawn = draw_picture(rows, unicode);
    // The letter stands on the slot's first line only; later lines get two spaces, which keeps the
    // columns aligned. Slot 2 in half blocks is 7 lines: one starting "C ", six starting with
    // blanks.
    std::string prefix = letter + " ";
    for (std::size_t start = 0; start < drawn.size();) {
      // Relies on draw_picture ending every line with a newline: find then always succeeds, and
      // end + 1 reaches drawn.size() after the last line.
      const std::size_t end = drawn.find('\n', start);
      text += prefix + drawn.substr(start, end - start + 1);
      prefix = "  ";
      start = end + 1;
    }
  }
  out = std::move(text);
  return true;
}

// A file whose name and first bytes tell no picture, of a bank's size.
bool bank_sized(const std::string& path) {
  std::error_code ec;
  const std::string found = find_name(path);
  // On an error file_size returns the largest value of its type, which can't equal a bank's size,
  // so the answer is false without a look at ec.
  return std::filesystem::is_regular_file(found, ec) && std::filesystem::file_size(found, ec) == BANK_FILE_BYTES;
}

}  // namespace

std::string show_usage() {
  return "usage: vekpaint show IN [options]\n"
         "       vekpaint show BANK [options]\n"
         "       vekpaint show --text TEXT [options]\n"
         "\n"
         "Draws the 72x14 picture convert would write from IN (or from the text)\n"
         "in the terminal: two picture rows a line in Unicode half blocks, or one\n"
         "row a line of # and . where the terminal's locale is not UTF-8. A bank\n"
         "(a file of 2268 bytes that is no picture) is drawn slot by slot, A .. R.\n"
         "\n" +
         picture_request_usage() +
         "\n"
         "Exit status: 0 done, 2 bad command line or a picture that cannot be read.\n";
}

std::string draw_picture(const PictureRows& rows, bool unicode) {
  std::string text;
  if (!unicode) {
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
      for (int x = 0; x < PICTURE_WIDTH; ++x) text += picture_pixel(rows, x, y) ? '#' : '.';
      text += '\n';
    }
    return text;
  }
  // Indexed by the upper pixel and the lower one.
  static constexpr const char* kCells[2][2] = {{" ", "\u2584"}, {"\u2580", "\u2588"}};
  // Steps by two rows, so 14 rows give 7 lines. With the upper pixel set and the lower clear, the
  // index is [1][0], the upper half block. The height test comes before the lower pixel is read,
  // so an odd height would not read past the last row.
  for (int y = 0; y < PICTURE_HEIGHT; y += 2) {
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      text += kCells[picture_pixel(rows, x, y) ? 1 : 0][y + 1 < PICTURE_HEIGHT && picture_pixel(rows, x, y + 1) ? 1 : 0];
    text += '\n';
  }
  return text;
}

bool terminal_takes_utf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied because the next setlocale call may overwrite the string that current points to.
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

int run_show(const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  const CommandSpec syntax{"show", kPictureValuedOptions, kPictureFlagOptions};
  if (!parse_command_args(args, syntax, parsed, error)) return command_failure("show", error);
  if (parsed.help) {
    std::fputs(show_usage().c_str(), stdout);
    return 0;
  }
  const bool text = parsed.value("--text") != nullptr;
  if (text && !parsed.positional.empty())
    return command_failure("show", "--text makes the picture: give no IN (vekpaint show --help)");
  if (!text && parsed.positional.size() != 1) return command_failure("show", "wants IN (vekpaint show --help)");
  PictureRequest request;
  if (!parse_picture_request(parsed, request, error)) return command_failure("show", error);
  const bool unicode = terminal_takes_utf8();

  PictureTarget in;
  if (!text && !parse_source_target(parsed.positional[0], in, error)) return command_failure("show", error);
  PictureFile picture;
  if (!make_requested_picture(request, in, picture, error)) {
    // A name that tells nothing, of a bank's size: the bank.
    std::string drawn, bank_error;
    // The first error is kept for anything that isn't a bank, so the user reads why the picture
    // failed; bank_error is reported only once the file counts as a bank.
    if (text || in.format != PictureFormat::Unknown || !bank_sized(in.path)) return command_failure("show", error);
    if (!draw_bank(find_name(in.path), request, unicode, drawn, bank_error)) return command_failure("show", bank_error);
    std::fputs(drawn.c_str(), stdout);
    return 0;
  }
  std::fputs(draw_picture(picture.rows, unicode).c_str(), stdout);
  return 0;
}

}  // namespace host
