// Start values, the configuration file vek.ini and the network code file.
//
// vek.ini is read in pieces of at most 19 characters. A piece belongs to the
// first of the keys COMPORT, PRINTER, COLOR0, COLOR1 that occurs anywhere in
// it; its value is looked for in the part before the first ';'.
#include "shell/config.h"

#include <array>
#include <cstring>
#include <string_view>

#include "base/app_state.h"
#include "files/bank.h"
#include "pc/services.h"

namespace {

constexpr std::uint16_t START_LEAD_BOFS = 11;
constexpr std::uint16_t START_CONNECTION_ADDRESS = 0x1C;
constexpr std::int16_t START_MCC = 466;
constexpr std::int16_t START_MNC = 99;
constexpr std::uint16_t START_COM_INDEX = 1;  // COM2
constexpr std::int16_t START_COLOR_OFF = 10;
constexpr std::int16_t START_COLOR_ON = 0;
constexpr char START_BANK[] = "VEK.14";
static_assert(sizeof START_BANK <= BANK_PATH_SIZE);

enum class Key { ComPort, Printer, Color0, Color1 };

struct KeyName {
  Key key;
  const char* name;
};

// Tried in this order; the first that occurs in the line handles it.
constexpr std::array<KeyName, 4> KEYS = {{
    {Key::ComPort, "COMPORT"},
    {Key::Printer, "PRINTER"},
    {Key::Color0, "COLOR0"},
    {Key::Color1, "COLOR1"},
}};

bool has(std::string_view text, char ch) { return text.find(ch) != std::string_view::npos; }

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

// A decimal number as atoi reads it: blanks skipped, an optional sign, digits
// up to the first non-digit; no digits give 0. Only the low 16 bits are kept,
// and unsigned arithmetic keeps them right however long the number is.
std::int16_t parse_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

void set_com_port(std::string_view value) {
  static constexpr std::array<char, 4> DIGITS = {'1', '2', '3', '4'};
  for (std::size_t i = 0; i < DIGITS.size(); ++i) {
    if (has(value, DIGITS[i])) {
      app.com_index = static_cast<std::uint16_t>(i);
      return;
    }
  }
}

void set_printer(std::string_view value) {
  if (has(value, '1')) {
    app.printer_on = 1;
  } else if (has(value, '0')) {
    app.printer_on = 0;
  }
}

void set_colour(std::string_view value, std::int16_t& colour) {
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos) return;
  colour = parse_decimal(value.substr(equals + 1));
}

void read_config_file() {
  pc::TextFile* file = pc::text_open("vek.ini", "r");
  if (file == nullptr) return;
  char line[CONFIG_LINE_SIZE];
  while (pc::text_gets(line, sizeof line, file) != nullptr) apply_config_line(line);
  pc::text_close(file);
}

}  // namespace

void apply_config_line(const char* line) {
  const std::string_view whole(line);
  // The comment is cut only after the key search, which sees the whole line.
  const std::string_view value = whole.substr(0, whole.find(';'));
  for (const KeyName& k : KEYS) {
    if (whole.find(k.name) == std::string_view::npos) continue;
    switch (k.key) {
      case Key::ComPort: set_com_port(value); break;
      case Key::Printer: set_printer(value); break;
      case Key::Color0: set_colour(value, app.color_off); break;
      case Key::Color1: set_colour(value, app.color_on); break;
    }
    return;
  }
}

void load_config() {
  // The link engine starts unconnected.
  app.escape_pending = 0;
  app.responder_step = 0;
  app.initiator_step = 0;
  app.initiator_active = 0;
  app.bof_count = 0;
  app.rx_frame.length = 0;
  app.frame_ready = 0;
  app.timer_armed = 0;
  app.content_complete = 0;
  app.content_kind = CONTENT_NONE;
  app.lead_bofs = START_LEAD_BOFS;
  app.connection_address = START_CONNECTION_ADDRESS;

  // Each run draws other connection addresses.
  pc::crt_srand(static_cast<unsigned>(pc::calendar_time() & 0xFFFF));

  app.pending_action = ACTION_NONE;
  app.printer_on = 0;
  app.phone_class = 0;
  app.send_as = SEND_AS_GROUP_GRAPHIC;
  app.mcc = START_MCC;
  app.mnc = START_MNC;
  app.com_index = START_COM_INDEX;
  app.color_off = START_COLOR_OFF;
  app.color_on = START_COLOR_ON;
  std::memset(app.bank_path, 0, sizeof app.bank_path);
  std::memcpy(app.bank_path, START_BANK, sizeof START_BANK);

  read_config_file();
  read_network_code_file();
}
