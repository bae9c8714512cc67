// The user's files under a full or faulty disk and behind links: a bank slot
// or VEK.DAT that cannot be written says so and stays as it was; a bank, a
// text bitmap or VEK.DAT that links out of the data directory is never read
// or written through, one that links inside works.
#include <filesystem>

#include "files/bank.h"
#include "files/text_bitmap.h"
#include "files_support.h"

namespace files_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint8_t kOn = 12, kOff = 10;
const std::string kBlankLine(38, ' ');
constexpr char kBankFailed[] = " Can not write VEK.14, disk full?     ";
static_assert(sizeof kBankFailed == 39);

Art mark(int column) {
  Art art = blank_art();
  for (int y = 0; y < PICTURE_HEIGHT; ++y) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(column)] = '#';
  return art;
}

// Slot s of this bank holds mark(s); it has `slots` slots.
Bytes bank_with(int slots) {
  Bytes bank;
  for (int s = 0; s < slots; ++s) {
    const Bytes rows = rows_of(mark(s));
    bank.insert(bank.end(), rows.begin(), rows.end());
  }
  return bank;
}

int thumbnail_left(int slot) { return 80 * (slot % 3) + 8; }
int thumbnail_top(int slot) { return 16 * (slot / 3) + 76; }

class FileSafetyTest : public FilesTest {
 protected:
  // Saves the picture into `slot` by the slot prompt.
  void save_into(int slot) {
    press_key(static_cast<std::uint16_t>('A' + slot));
    save_slot();
  }
  std::string status() { return screen_text(1, 24, 38); }
};

TEST_F(FileSafetyTest, ASlotTheDiskDoesNotTakeLeavesTheBankAndShowsWhatItHolds) {
  struct Case {
    const char* name;
    int slots;  // of the bank before
    int slot;
    long long disk_free;
    bool faulty;
    bool saved;
  };
  const Case cases[] = {
      {"an empty bank on a full disk", 0, 0, 0, false, false},
      {"a slot that half fits past the end", 4, 5, 60, false, false},
      {"a faulty disk", 18, 2, -1, true, false},
      // Writing over old bytes takes no room: a full disk still takes it.
      {"over an old slot on a full disk", 18, 2, 0, false, true},
  };
  const Art picture = mark(70);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::bios_set_mode(0x13);
    const Bytes before = bank_with(c.slots);
    write_file("VEK.14", before);
    machine_.config.disk_free = c.disk_free;
    machine_.config.disk_faulty = c.faulty;
    set_picture_art(picture);
    save_into(c.slot);
    machine_.config.disk_free = -1;
    machine_.config.disk_faulty = false;

    const Art shown = screen_art(thumbnail_left(c.slot), thumbnail_top(c.slot), kOn, kOff);
    EXPECT_EQ(picture_art(), picture) << "the picture itself is not touched";
    if (c.saved) {
      Bytes after = before;
      const Bytes rows = rows_of(picture);
      std::copy(rows.begin(), rows.end(), after.begin() + 126 * c.slot);
      EXPECT_EQ(read_file("VEK.14"), after);
      EXPECT_EQ(shown, picture);
      EXPECT_EQ(status(), kBlankLine);
    } else {
      EXPECT_EQ(read_file("VEK.14"), before) << "same bytes, same length";
      EXPECT_EQ(shown, c.slot < c.slots ? mark(c.slot) : blank_art()) << "the thumbnail is what the slot holds";
      EXPECT_EQ(status(), kBankFailed);
    }
  }
}

TEST_F(FileSafetyTest, VekDatThatCannotBeWrittenStaysAsItWasOrAbsent) {
  struct Case {
    const char* name;
    std::string before;  // "" for no file
    long long disk_free;
    bool faulty;
    bool written;
  };
  const std::string old_code("\xD2\x01\x61\x00", 4);
  const Case cases[] = {
      {"no VEK.DAT on a full disk", "", 0, false, false},
      {"no VEK.DAT, room for half the code", "", 2, false, false},
      {"a short VEK.DAT, room for one byte more", std::string("\xD2\x01", 2), 1, false, false},
      {"a faulty disk", old_code, -1, true, false},
      {"over the old code on a full disk", old_code, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "VEK.DAT");
    if (!c.before.empty()) write_file("VEK.DAT", text_bytes(c.before));
    machine_.config.disk_free = c.disk_free;
    machine_.config.disk_faulty = c.faulty;
    app.mcc = 262;
    app.mnc = 7;
    EXPECT_EQ(write_network_code_file(), c.written);
    machine_.config.disk_free = -1;
    machine_.config.disk_faulty = false;
    if (c.written) {
      EXPECT_EQ(read_file("VEK.DAT"), text_bytes(std::string("\x06\x01\x07\x00", 4)));
    } else if (c.before.empty()) {
      EXPECT_FALSE(fs::exists(dir_ / "VEK.DAT")) << "none was there, none is left";
    } else {
      EXPECT_EQ(read_file("VEK.DAT"), text_bytes(c.before));
    }
  }
}

// A data directory "data" beside a directory "outside" with a bank, a text
// bitmap and a VEK.DAT of its own, which no link may reach.
class LinkTest : public FileSafetyTest {
 protected:
  void SetUp() override {
    FileSafetyTest::SetUp();
    fs::create_directory(dir_ / "outside");
    fs::create_directory(dir_ / "data");
    write_host_file(dir_ / "outside" / "bank.14", bank_with(18));
    write_host_file(dir_ / "outside" / "pic.ngg", text_bytes(std::string(16, 'h') + std::string(1008, '1')));
    write_host_file(dir_ / "outside" / "code.dat", text_bytes(std::string("\x01\x01\x01\x00", 4)));
    fs::current_path(dir_ / "data");
  }
  void link(const std::string& target, const std::string& name) { fs::create_symlink(target, dir_ / "data" / name); }
  Bytes outside(const std::string& name) { return read_host_file(dir_ / "outside" / name); }
};

TEST_F(LinkTest, LinksOutOfTheDataDirectoryAreNeverReadOrWrittenThrough) {
  const Bytes bank = outside("bank.14"), ngg = outside("pic.ngg"), code = outside("code.dat");
  link("../outside/bank.14", "VEK.14");
  link((dir_ / "outside" / "pic.ngg").string(), "PIC.NGG");
  link("../outside/code.dat", "VEK.DAT");

  // The bank is missing to every use of it.
  set_picture_art(mark(70));
  press_key(0x1C0D);  // the key the missing-file message waits for
  draw_bank_thumbnails();
  EXPECT_EQ(screen_art(thumbnail_left(0), thumbnail_top(0), kOn, kOff), Art(14, std::string(72, '?')))
      << "no thumbnails drawn";
  press_key('A');
  press_key(0x1C0D);
  save_slot();
  press_key('A');
  press_key(0x1C0D);
  load_slot();
  EXPECT_EQ(picture_art(), mark(70)) << "nothing loaded";

  // The text bitmap is not found.
  load_ngg("PIC.NGG");
  EXPECT_EQ(screen_text(1, 25, 24), " PIC.NGG File not found!");
  EXPECT_EQ(picture_art(), mark(70));

  // VEK.DAT is missing at start and cannot be written.
  app.mcc = 466;
  app.mnc = 99;
  read_network_code_file();
  EXPECT_EQ(app.mcc, 466);
  EXPECT_EQ(app.mnc, 99);
  EXPECT_FALSE(write_network_code_file());
  EXPECT_TRUE(fs::is_symlink(dir_ / "data" / "VEK.DAT")) << "the link is left as it is";

  EXPECT_EQ(outside("bank.14"), bank);
  EXPECT_EQ(outside("pic.ngg"), ngg);
  EXPECT_EQ(outside("code.dat"), code);
}

TEST_F(LinkTest, LinksInsideTheDataDirectoryWork) {
  fs::create_directory(dir_ / "data" / "banks");
  write_host_file(dir_ / "data" / "banks" / "mine.14", bank_with(18));
  write_host_file(dir_ / "data" / "real.ngg", text_bytes(std::string(16, 'h') + std::string(1008, '1')));
  write_host_file(dir_ / "data" / "code.dat", text_bytes(std::string("\x06\x01\x07\x00", 4)));
  link("banks/mine.14", "VEK.14");
  link((dir_ / "data" / "real.ngg").string(), "PIC.NGG");
  link("code.dat", "VEK.DAT");

  draw_bank_thumbnails();
  EXPECT_EQ(screen_art(thumbnail_left(4), thumbnail_top(4), kOn, kOff), mark(4));
  set_picture_art(mark(70));
  save_into(4);
  EXPECT_EQ(status(), kBlankLine);
  const Bytes saved = read_host_file(dir_ / "data" / "banks" / "mine.14");
  EXPECT_EQ(Bytes(saved.begin() + 126 * 4, saved.begin() + 126 * 5), rows_of(mark(70)));

  load_ngg("PIC.NGG");
  EXPECT_EQ(picture_art(), invert_art(blank_art()));

  read_network_code_file();
  EXPECT_EQ(app.mcc, 262);
  EXPECT_EQ(app.mnc, 7);
  app.mcc = 466;
  app.mnc = 97;
  EXPECT_TRUE(write_network_code_file());
  EXPECT_EQ(read_host_file(dir_ / "data" / "code.dat"), text_bytes(std::string("\xD2\x01\x61\x00", 4)));
  EXPECT_TRUE(fs::is_symlink(dir_ / "data" / "VEK.DAT"));
}

}  // namespace
}  // namespace files_test
