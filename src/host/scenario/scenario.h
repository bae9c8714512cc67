#pragma once
// Scenario scripts: timed keys, typed text, mouse moves, presses and clicks,
// phone actions and snapshots that drive the program without a person.
//
// One command a line; '#' at the start of a line (after blanks) makes it a
// comment. Every command happens at the current script time, which starts at
// 0 (power-on) and is advanced by `wait SECONDS`, by `type` (50 ms a key) and
// by `click` (50 ms between press and release).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/picture_files.h"
#include "pc/clock.h"

namespace host {

inline constexpr pc::Nanos TYPE_INTERVAL = 50 * pc::kMillisecond;
inline constexpr pc::Nanos CLICK_HOLD = 50 * pc::kMillisecond;

enum class Action {
  Key,             // key_word into the BIOS keyboard buffer
  MouseMove,       // x, y in driver units
  Press,           // button (1 left, 2 right)
  Release,
  Snapshot,        // the screen as a PNG at path
  PhoneReception,  // on
  PhoneSendPicture,  // picture (read from path)
  PhoneSendNameCard,  // text
  PhoneSendNameCardUi,
  PhoneSendCalendar,
  PhoneSendPrint,
  PhoneSave,       // the phone's last received picture to path (.NGG, .NOL)
  PhoneLog,        // the phone's log to path
  PhoneOptions,    // text: the phone's options (line/phone_options.h)
};

// One thing that happens at one machine time. A `type` or `click` line gives
// several of them.
struct ScenarioEvent {
  pc::Nanos at = 0;
  int line = 0;
  Action action = Action::Key;
  std::uint16_t key_word = 0;
  int x = 0, y = 0;
  std::uint16_t button = 0;
  bool on = false;
  std::string text;   // phone text
  std::string path;   // file as written in the script; absolute after prepare
  PictureRows picture{};
};

struct Scenario {
  std::string name;                   // for messages: the script's file name
  std::optional<pc::DateTime> start;  // from a leading `start` command
  std::vector<ScenarioEvent> events;  // in script order, times never decreasing
  pc::Nanos end = 0;                  // script time after the last command
  bool uses_phone() const;
};

// Parses a scenario. On failure returns false with "NAME:LINE: what" in
// `error` (for example "s.txt:3: unknown command 'jump'").
bool parse_scenario(std::string_view text, const std::string& name, Scenario& out,
                    std::string& error);

// Makes the file paths absolute against `base` (the directory vekpaint was
// started in) and reads the pictures the phone is to send. False with
// "NAME:LINE: what" in `error`.
bool prepare_scenario(Scenario& scenario, const std::filesystem::path& base, std::string& error);

// Decodes a double-quoted phone text: \n line break, \r, \t, \" and \\.
bool parse_quoted(std::string_view text, std::string& out, std::string& error);

}  // namespace host
