// Picture bank files (*.14): 18 slots of 126 bytes in row form, no header;
// and VEK.DAT, the network code in four little-endian bytes.
#include "files/bank.h"

#include <cctype>
#include <cstdio>

#include "base/app_state.h"
#include "base/status.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "files/file_read.h"
#include "files/file_write.h"
#include "pc/services.h"

namespace {

constexpr char kLoadPrompt[] = "Load from where ( A - R ) :           ";
constexpr char kSavePrompt[] = "Save to where ( A - R ) :             ";
constexpr char kBlankStatus[] = "                                      ";
constexpr char kNetworkCodeFile[] = "VEK.DAT";

static_assert(sizeof(kLoadPrompt) - 1 == 38 && sizeof(kSavePrompt) - 1 == 38 &&
              sizeof(kBlankStatus) - 1 == 38);

// Top-left pixel of slot s's thumbnail on the editor screen: three columns,
// six rows.
std::int16_t thumbnail_x(int slot) { return static_cast<std::int16_t>(80 * (slot % 3) + 8); }
std::int16_t thumbnail_y(int slot) { return static_cast<std::int16_t>(16 * (slot / 3) + 76); }

// Set while the editor is drawn again after a load or save found no bank:
// the user has just been told so and has pressed a key for it.
bool missing_bank_told = false;

// Opens the current bank for reading and writing; reports a missing (or
// read-only) bank on the console and returns -1.
int open_bank() {
  const int handle = pc::dos_open(app.bank_path, pc::kOpenReadWrite);
  if (handle < 0 && !missing_bank_told) report_missing_file(app.bank_path);
  return handle;
}

// The report of a missing bank at load or save is written at the text
// cursor, which the slot prompt leaves at (39, 24): its line ends scroll the
// screen up by three text rows, and the buttons would be seen 24 pixels
// above where they react. Once the key is pressed the editor is drawn again,
// without its thumbnails and without telling the user a second time.
void redraw_after_missing_bank() {
  missing_bank_told = true;
  redraw_editor();
  missing_bank_told = false;
}

// Reads the next slot; what the file lacks reads as clear pixels.
PictureRows read_slot(int handle) {
  PictureRows slot{};
  read_up_to(handle, slot.data(), SLOT_SIZE);
  return slot;
}

}  // namespace

int prompt_slot(const char* prompt) {
  status_text(1, 24, prompt);
  int key = pc::getch();
  // An extended key comes as 0 and then its scan code; take both, or the
  // scan code (many of which are letters A..R) would answer the next prompt.
  if (key == 0) {
    pc::getch();
  }
  key = std::toupper(key & 0xFF);
  status_text(1, 24, kBlankStatus);
  if (key < 'A' || key > 'R') return -1;
  return key - 'A';
}

void load_slot() {
  const int slot = prompt_slot(kLoadPrompt);
  if (slot < 0) return;
  const int handle = open_bank();
  if (handle < 0) {
    redraw_after_missing_bank();
    return;
  }
  pc::dos_seek(handle, static_cast<long>(SLOT_SIZE) * slot, SEEK_SET);
  const PictureRows rows = read_slot(handle);
  pc::dos_close(handle);

  // Combined, not copied: the same slot loaded twice gives the picture back.
  for (int r = 0; r < PICTURE_HEIGHT; ++r) {
    for (int c = 0; c < 9; ++c) {
      app.picture[static_cast<std::size_t>(c * 14 + r)] ^= rows[static_cast<std::size_t>(r * 9 + c)];
    }
  }
  mouse_cursor(0);
  draw_grid();
  draw_picture_at(1, 60);
  mouse_cursor(1);
}

void save_slot() {
  const int slot = prompt_slot(kSavePrompt);
  if (slot < 0) return;
  // The bank must exist: it is opened, never created.
  const int handle = open_bank();
  if (handle < 0) {
    redraw_after_missing_bank();
    return;
  }
  const long offset = static_cast<long>(SLOT_SIZE) * slot;
  PictureRows rows{};
  picture_to_rows(rows);
  mouse_cursor(0);
  draw_picture_at(thumbnail_x(slot), thumbnail_y(slot));
  mouse_cursor(1);
  const bool written = write_in_place(handle, offset, rows.data(), SLOT_SIZE);
  if (!written) {
    // The thumbnail shows what the slot still holds, lent to the picture.
    pc::dos_seek(handle, offset, SEEK_SET);
    picture_from_rows(read_slot(handle));
    mouse_cursor(0);
    draw_picture_at(thumbnail_x(slot), thumbnail_y(slot));
    mouse_cursor(1);
    picture_from_rows(rows);
  }
  if (pc::dos_close(handle) != 0 || !written) report_write_failure(app.bank_path);
}

void draw_bank_thumbnails() {
  const int handle = open_bank();
  if (handle < 0) return;
  // The thumbnails are drawn by lending each slot to the picture.
  PictureRows own{};
  picture_to_rows(own);
  mouse_cursor(0);
  for (int slot = 0; slot < BANK_SLOTS; ++slot) {
    pc::gotoxy(10 * (slot % 3) + 1, 2 * (slot / 3) + 11);
    pc::console_printf("%c", 'A' + slot);
    picture_from_rows(read_slot(handle));
    draw_picture_at(thumbnail_x(slot), thumbnail_y(slot));
  }
  mouse_cursor(1);
  pc::dos_close(handle);
  picture_from_rows(own);
}

void read_network_code_file() {
  // Only read here, so a write-protected VEK.DAT still gives its code.
  const int handle = pc::dos_open(kNetworkCodeFile, pc::kOpenRead);
  if (handle < 0) return;
  std::uint8_t bytes[4] = {};
  const int got = read_up_to(handle, bytes, 4);
  pc::dos_close(handle);
  // A short file changes only the values it holds in full; a value out of
  // range refuses the whole file and the code in effect stays.
  const unsigned mcc = bytes[0] | bytes[1] << 8, mnc = bytes[2] | bytes[3] << 8;
  if ((got >= 2 && mcc > MCC_MAX) || (got >= 4 && mnc > MNC_MAX)) {
    app.network_code_refused = 1;
    return;
  }
  if (got >= 2) app.mcc = static_cast<std::int16_t>(mcc);
  if (got >= 4) app.mnc = static_cast<std::int16_t>(mnc);
}

bool write_network_code_file() {
  // Made when missing, and removed again when the code cannot be written
  // into it, so a failed write leaves no file where there was none.
  bool created = false;
  int handle = pc::dos_open(kNetworkCodeFile, pc::kOpenReadWrite);
  if (handle < 0) {
    handle = pc::dos_open(kNetworkCodeFile, pc::kOpenReadWrite | pc::kOpenCreate);
    created = handle >= 0;
  }
  if (handle < 0) return false;
  const auto mcc = static_cast<std::uint16_t>(app.mcc);
  const auto mnc = static_cast<std::uint16_t>(app.mnc);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(mcc & 0xFF), static_cast<std::uint8_t>(mcc >> 8),
                                 static_cast<std::uint8_t>(mnc & 0xFF), static_cast<std::uint8_t>(mnc >> 8)};
  const bool written = write_in_place(handle, 0, bytes, 4);
  const bool closed = pc::dos_close(handle) == 0;
  if (!written && created) pc::dos_delete(kNetworkCodeFile);
  return written && closed;
}
