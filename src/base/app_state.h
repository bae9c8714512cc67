#pragma once
// The program's single record of state. It exists once for the whole run and
// starts zeroed; load_config sets the start values.
#include <array>
#include <cstdint>

#include "pc/services.h"

// ---- shared codes ----------------------------------------------------------
// PendingAction: the main loop's action code.
inline constexpr std::uint16_t ACTION_NONE = 0;
inline constexpr std::uint16_t ACTION_SEND = 1;
inline constexpr std::uint16_t ACTION_HELP = 2;
inline constexpr std::uint16_t ACTION_SHOW = 3;
inline constexpr std::uint16_t ACTION_EXIT = 4;
inline constexpr std::uint16_t ACTION_LOAD = 5;
inline constexpr std::uint16_t ACTION_SAVE = 6;

// ContentKind: what the last received content was.
inline constexpr std::uint16_t CONTENT_NONE = 0;
inline constexpr std::uint16_t CONTENT_PRINT_DATA = 1;
inline constexpr std::uint16_t CONTENT_GROUP_GRAPHIC = 2;
inline constexpr std::uint16_t CONTENT_NAME_CARD = 3;
inline constexpr std::uint16_t CONTENT_CALENDAR = 4;

inline constexpr std::uint16_t SEND_AS_GROUP_GRAPHIC = 1;
inline constexpr std::uint16_t SEND_AS_OPERATOR_LOGO = 2;

inline constexpr int PICTURE_BYTES = 126;
inline constexpr int CONTENT_BUFFER_SIZE = 256;
inline constexpr int RX_FRAME_SIZE = 256;
inline constexpr int RX_QUEUE_SIZE = 256;
inline constexpr int BANK_PATH_SIZE = 20;

// The range of a NetworkCode: a country code of three digits and a network
// code of two. Files holding anything else are refused where they are read,
// since the phone gets the code as BCD digits.
inline constexpr int MCC_MAX = 999;
inline constexpr int MNC_MAX = 99;

// The 72x14 picture in column form: byte column c, row y at index c * 14 + y.
using Picture = std::array<std::uint8_t, PICTURE_BYTES>;
// The same bytes in row form: index y * 9 + c.
using PictureRows = std::array<std::uint8_t, PICTURE_BYTES>;

// One de-framed received frame, address byte first, FCS bytes included.
struct RxFrame {
  std::array<std::uint8_t, RX_FRAME_SIZE> bytes;
  std::int16_t length;
};

// One listed file of the file browser, taken from the far heap.
struct DirEntry {
  char name[16];
  DirEntry* next;
  DirEntry* prev;
};

// The file browser's list of file names.
struct DirList {
  std::int16_t row;
  DirEntry* work;
  DirEntry* current;
  DirEntry* top;
  DirEntry* tail;
  DirEntry* head;
};

// One entry of the glyph font index, taken from the far heap.
struct GlyphEntry {
  std::uint16_t code;
  std::uint32_t offset;
  GlyphEntry* next;
};

// The in-memory index of the glyph font file.
struct GlyphFont {
  GlyphEntry* head;
  GlyphEntry* tail;
  std::int16_t file;  // DOS handle of the open font file, -1 when closed
};

struct AppState {
  // ---- link engine ----
  std::uint16_t content_length;
  std::int32_t timeout_checked_at;  // clock reading of the latest link time-out test
  std::int32_t timer_start;
  std::uint16_t escape_pending;
  std::uint16_t responder_step;
  std::uint16_t initiator_step;
  std::array<std::uint8_t, 4> peer_address;
  RxFrame rx_frame;
  std::uint16_t vs;
  std::uint16_t vr;
  std::uint16_t peer_lsap;
  std::uint16_t connection_address;
  std::uint16_t frame_ready;
  std::uint16_t lead_bofs;
  std::uint16_t bof_count;
  std::uint16_t timer_armed;
  std::uint16_t initiator_active;
  std::uint16_t content_kind;
  std::uint16_t content_complete;
  std::uint16_t data_frames;  // data frames the responder took since the phone's SNRM
  // What the link engine keeps so that it can work with any standard peer
  // (see irda/link.h): the peer's turnaround, the PC's unacknowledged
  // I-frame, the LSAPs of the peer's requests, the initiator's timers.
  std::uint16_t peer_turnaround_us;   // minimum turnaround the peer asked for
  std::uint16_t turnaround_due;       // a frame of the peer has just been handled
  std::array<std::uint8_t, 72> last_iframe;  // the PC's last I-frame as sent
  std::uint16_t last_iframe_length;   // 0: none is waiting for its acknowledgement
  std::uint16_t responder_flags;      // RESPONDER_* bits of irda/link.h
  std::uint16_t ias_client_lsap;      // the peer's IAS client LSAP (request's SLSAP)
  std::uint16_t data_service_lsap;    // the LSAP the peer's data connect request named
  std::uint16_t initiator_phase;      // INITIATOR_* phases of irda/link.h
  std::uint16_t initiator_flags;      // INITIATOR_* bits of irda/link.h
  std::uint16_t initiator_retries;    // F-timer expiries in the current phase
  std::int32_t initiator_sent_at;     // clock ticks at the PC's latest poll
  std::uint16_t peer_data_lsap;       // the data LSAP the peer's IAS answer named
  std::uint16_t peer_baud_bits;       // speeds the peer's SNRM or UA offered
  std::uint16_t peer_disconnect_bits; // link disconnect times it offered
  std::uint16_t link_divisor;         // UART divisor of the negotiated speed
  std::uint16_t link_disconnect_s;    // negotiated link disconnect time
  std::uint16_t connected;            // 1 while a connection is up, in either role
  std::uint16_t port_divisor;         // the divisor uart_open last programmed (0: none yet)
  std::uint16_t link_heard;           // responder: a whole frame arrived since its UA
  std::int32_t link_up_at;            // clock ticks when the connection came up
  std::array<std::uint8_t, 8> found_addresses;  // discovery answer: device, then the address it answered

  // ---- shell, files and editor ----
  std::uint16_t recording;
  pc::TextFile* recorder_file;
  std::uint16_t phone_class;
  char bank_path[BANK_PATH_SIZE];
  std::int16_t color_on;
  std::int16_t color_off;
  std::int16_t mnc;
  std::int16_t mcc;
  std::uint16_t network_code_refused;  // 1: VEK.DAT held a code out of range; start-up says so
  std::uint16_t send_as;
  std::uint16_t printer_on;
  std::uint16_t pending_action;
  std::int16_t grid_cursor_y;
  std::int16_t grid_cursor_x;
  Picture picture;
  std::array<std::uint8_t, CONTENT_BUFFER_SIZE> content_buffer;
  DirList dir_list;
  std::int16_t import_type;

  // ---- serial port ----
  pc::InterruptHandler saved_serial_vector;
  std::array<std::uint8_t, RX_QUEUE_SIZE> rx_queue;
  std::int16_t rx_count;
  std::uint16_t port_base;
  std::uint16_t com_index;
  std::uint32_t bios_port_table;  // far address: segment << 16 | offset

  // ---- help and text display ----
  GlyphFont glyph_font;
  std::uint16_t glyph_planar;
};

extern AppState app;

// Zeroes the whole record, as at program start.
void reset_app_state();
