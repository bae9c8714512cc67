// The bank the project ships: built from its '.'/'#' sources, and read by the
// program as any bank.
#include <set>

#include "files/bank.h"
#include "files_support.h"

namespace files_test {
namespace {

// Checks the shipped bank twice: byte by byte against the text drawings it is built from, then as
// the program shows and loads it. Both tests take the bank and the drawings from the source tree
// through data_path, and the second writes a copy as VEK.14 for the program to open. A changed
// drawing therefore needs a rebuilt bank before either test passes.
std::filesystem::path data_path(const std::string& name) {
  return std::filesystem::path(VEK_SOURCE_DIR) / "data" / name;
}

using ShippedBankTest = FilesTest;

TEST_F(ShippedBankTest, HoldsEighteenDifferentPicturesBuiltFromTheirSources) {
  const Bytes bank = read_host_file(data_path("VEK.14"));
  ASSERT_EQ(bank.size(), static_cast<std::size_t>(BANK_SLOTS * SLOT_SIZE));
  std::set<Bytes> distinct;
  for (int s = 0; s < BANK_SLOTS; ++s) {
    const std::string letter(1, static_cast<char>('A' + s));
    SCOPED_TRACE(letter);
    const Art art = read_art(data_path("bank") / (letter + ".txt"));
    ASSERT_EQ(art.size(), 14u);
    const Bytes slot(bank.begin() + s * SLOT_SIZE, bank.begin() + (s + 1) * SLOT_SIZE);
    EXPECT_EQ(slot, rows_of(art)) << "run tools/make_bank.py";
    EXPECT_NE(slot, Bytes(SLOT_SIZE, 0)) << "no empty slot";
    // A set keeps equal slots once, so two letters with the same picture leave fewer than
    // BANK_SLOTS entries.
    distinct.insert(slot);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(BANK_SLOTS));
}

TEST_F(ShippedBankTest, FirstStartShowsTheFullBankAndLoadsFromIt) {
  write_file("VEK.14", read_host_file(data_path("VEK.14")));
  draw_bank_thumbnails();
  for (int s = 0; s < BANK_SLOTS; ++s) {
    const Art art = read_art(data_path("bank") / (std::string(1, static_cast<char>('A' + s)) + ".txt"));
    EXPECT_EQ(screen_art(80 * (s % 3) + 8, 16 * (s / 3) + 76, 12, 10), art) << s;
  }
  press_key(0x1E61);  // 'a'
  load_slot();
  EXPECT_EQ(picture_art(), read_art(data_path("bank") / "A.txt"));
}

}  // namespace
}  // namespace files_test
