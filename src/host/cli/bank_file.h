#pragma once
// One slot of a picture bank named to the commands ("VEK.14:C"): a bank is a
// regular file of exactly 18 slots of 126 bytes, the layout the program
// keeps (files/bank.h). Any other file is refused, so a file that is no bank
// is never read as one nor grown into one. A bank that does not exist is
// made when a slot is written to it: 18 empty slots, the one written.
// The bank is found as the program finds its files (find_name).
#include <cstddef>
#include <string>

#include "files/bank.h"
#include "host/cli/picture_files.h"

namespace host {

inline constexpr std::size_t BANK_FILE_BYTES = static_cast<std::size_t>(BANK_SLOTS) * SLOT_SIZE;

// The slot (0 .. 17) of the bank `path`.
bool read_bank_slot(const std::string& path, int slot, PictureRows& rows, std::string& error);

// Whether write_bank_slot would write the slot now: the bank is a bank the
// user may write (or is missing and can be made), and the slot is empty
// unless `force`. Nothing is written.
bool check_bank_slot(const std::string& path, int slot, bool force, std::string& error);

// Writes the slot in place, the rest of the bank as it was, after the
// checks of check_bank_slot.
bool write_bank_slot(const std::string& path, int slot, const PictureRows& rows, bool force,
                     std::string& error);

}  // namespace host
