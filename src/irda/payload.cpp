// The picture and, for an operator logo, the network code packed into the
// three data frames. The frames are patched in place and never reset: bytes
// a send does not write keep what an earlier send left there.
#include "irda/payload.h"

#include <algorithm>

#include "base/app_state.h"
#include "editor/picture.h"
#include "irda/templates.h"

namespace {

// Writes picture bytes `first` .. `first + count - 1` (row form) into
// `frame` from offset `at` on.
template <std::size_t N>
void put_picture_bytes(std::array<std::uint8_t, N>& frame, int at, const PictureRows& rows, int first,
                       int count) {
  std::copy_n(rows.begin() + first, count, frame.begin() + at);
}

}  // namespace

std::array<std::uint8_t, 3> encode_network_code(std::int16_t mcc, std::int16_t mnc) {
  const int d1 = mcc / 100 % 10, d2 = mcc / 10 % 10, d3 = mcc % 10;
  const int m1 = mnc / 10 % 10, m2 = mnc % 10;
  return {static_cast<std::uint8_t>(d2 * 16 + d1), static_cast<std::uint8_t>(0xF0 + d3),
          static_cast<std::uint8_t>(m2 * 16 + m1)};
}

void build_data_frames() {
  PictureRows rows{};
  picture_to_rows(rows);

  if (app.send_as == SEND_AS_OPERATOR_LOGO) {
    std::array<std::uint8_t, 10> block = OPERATOR_LOGO_BLOCK;
    const auto code = encode_network_code(app.mcc, app.mnc);
    const bool layout_b = app.phone_class == 2;
    if (layout_b) {
      std::copy(GROUP_GRAPHIC_BLOCK.begin() + 1, GROUP_GRAPHIC_BLOCK.end(), block.begin() + 1);
      std::copy(code.begin(), code.end(), block.begin() + 7);
    } else {
      std::copy(code.begin(), code.end(), block.begin() + 3);
    }
    std::copy(block.begin(), block.end(), DATA_FRAME_1.begin() + 18);
    const int s = layout_b ? 33 : 28;
    put_picture_bytes(DATA_FRAME_1, s, rows, 0, 66 - s);
    put_picture_bytes(DATA_FRAME_2, 6, rows, 66 - s, 60);
    put_picture_bytes(DATA_FRAME_3, 6, rows, 126 - s, s);
  } else {
    std::copy(GROUP_GRAPHIC_BLOCK.begin(), GROUP_GRAPHIC_BLOCK.end(), DATA_FRAME_1.begin() + 18);
    put_picture_bytes(DATA_FRAME_1, 25, rows, 0, 41);
    put_picture_bytes(DATA_FRAME_2, 6, rows, 41, 60);
    put_picture_bytes(DATA_FRAME_3, 6, rows, 101, 25);
  }
}
