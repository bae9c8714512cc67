// The table of dongle kinds, and the steps most of them share.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

// Holds the fixed table of dongle kinds, from which the listing, the lookup and the name list all
// read, plus a shared power-up step.
constexpr std::array<const DongleKind*, 12> kKinds = {
    &kDongleTekram,   &kDongleNone,     &kDongleActisys, &kDongleActisysPlus,
    &kDongleAct200l,  &kDongleEsi,      &kDongleGirbil,  &kDongleLitelink,
    &kDongleMa600,    &kDongleMcp2120,  &kDongleToim3232, &kDongleOldBelkin,
};

}  // namespace

std::span<const DongleKind* const> dongle_kinds() { return kKinds; }

const DongleKind* find_dongle(std::string_view name) {
  // Names must match exactly, including case. Every entry is dereferenced, so the table must have
  // no null slots.
  for (const DongleKind* kind : kKinds)
    if (kind->name == name) return kind;
  return nullptr;
}

std::string dongle_names() {
  std::string names;
  for (const DongleKind* kind : kKinds) {
    if (!names.empty()) names += ", ";
    names += kind->name;
  }
  return names;
}

void dongle_power_lines_on(DongleTty& tty) {
  tty.lines(true, true);
  tty.pause(kDongleSupplySettle);
}

}  // namespace line
