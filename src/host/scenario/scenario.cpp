/*
 * Turns the text of a scenario into a list of events stamped with machine time, then resolves the
 * files they name. parse_scenario cuts the text into lines and hands them to one Parser, whose
 * command methods append events at a running script time that some of them advance. The first
 * method to fail leaves a message with the line number, and the half-built scenario is dropped.
 * prepare_scenario comes after a successful parse: until then paths stand as written and pictures
 * are not loaded.
 */
#include "host/scenario/scenario.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/key_names.h"
#include "host/options.h"
#include "line/phone/phone_options.h"

namespace host {
namespace {

// Keeps one wait at 1e14 ns at most, far inside the range of the integer that llround returns.
constexpr double kMaxWaitSeconds = 100000.0;

// Counting '\r' as blank lets files with CRLF line ends work, as parse_scenario splits at '\n'
// alone.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The next blank-separated word of `rest`, which loses it.
std::string_view next_word(std::string_view& rest) {
  // Trimming before and after the word leaves `rest` either empty or starting at the next word.
  // Callers rely on that when they test rest.empty() or rest.front(). "  12  34 " gives "12" and
  // leaves "34"; an empty word means the line is used up.
  rest = trim(rest);
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest = trim(rest.substr(end));
  return word;
}

// Both bounds are inclusive, and `value` is written on success alone. A number too large for int
// fails through `ec`.
bool parse_int(std::string_view text, int low, int high, int& value) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return false;
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool parse_button(std::string_view word, std::uint16_t& button) {
  if (word == "left") {
    button = 1;
  } else if (word == "right") {
    button = 2;
  } else {
    return false;
  }
  return true;
}

// Holds what has to last from line to line: the script time, the current line number and whether a
// command has been seen. It keeps references to the name and the scenario, so both must outlive
// it.
class Parser {
 public:
  Parser(const std::string& name, Scenario& out) : name_(name), out_(out) {}

  bool line(std::string_view text, int number) {
    line_ = number;
    std::string_view rest = trim(text);
    if (rest.empty() || rest.front() == '#') return true;
    std::string_view command = next_word(rest);
    // Blank and comment lines have returned by now, so `start` may follow them and still be first.
    // The flag has to be read before it is set.
    bool first = !seen_command_;
    seen_command_ = true;
    if (command == "start") return start(rest, first);
    if (command == "wait") return wait(rest);
    if (command == "key") return key(rest);
    if (command == "type") return type(rest);
    if (command == "mouse") return mouse(rest);
    if (command == "press" || command == "release") return button(command, rest);
    if (command == "click") return click(rest);
    if (command == "snapshot") return file_action(Action::Snapshot, "snapshot", rest);
    if (command == "phone") return phone(rest);
    return fail("unknown command '" + std::string(command) + "'");
  }

  const std::string& error() const { return error_; }
  pc::Nanos time() const { return time_; }

 private:
  // Returns false so that a command method can report and leave with a single `return fail(...)`.
  bool fail(const std::string& what) {
    error_ = name_ + ":" + std::to_string(line_) + ": " + what;
    return false;
  }

  // The reference is good until the next add, because push_back may move the events. Fill in one
  // event before adding another, as click does.
  ScenarioEvent& add(Action action) {
    ScenarioEvent event;
    event.at = time_;
    event.line = line_;
    event.action = action;
    out_.events.push_back(std::move(event));
    return out_.events.back();
  }

  bool no_more(std::string_view rest, std::string_view command) {
    if (rest.empty()) return true;
    return fail(std::string(command) + ": unexpected '" + std::string(rest) + "'");
  }

  bool start(std::string_view rest, bool first) {
    if (!first) return fail("start: must be the first command");
    pc::DateTime start;
    // `rest` is passed whole, since the date and the time may have a blank between them. Extra
    // words make the length wrong and fail the same way.
    if (!parse_datetime(rest, start))
      return fail("start: wants YYYY-MM-DD HH:MM:SS (1980..2099), not '" + std::string(rest) +
                  "'");
    out_.start = start;
    return true;
  }

  bool wait(std::string_view rest) {
    std::string_view word = next_word(rest);
    double seconds = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    // from_chars also reads "inf" and "nan" as doubles, which is why isfinite is needed beside the
    // range test.
    if (word.empty() || ec != std::errc() || ptr != word.data() + word.size() ||
        !std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
      return fail("wait: wants seconds from 0 to 100000, not '" + std::string(word) + "'");
    if (!no_more(rest, "wait")) return false;
    // Rounds instead of truncating, so a decimal fraction that binary stores slightly low does not
    // lose a nanosecond. "wait 0.25" adds 250000000.
    time_ += static_cast<pc::Nanos>(std::llround(seconds * 1e9));
    return true;
  }

  bool key(std::string_view rest) {
    std::string_view name = next_word(rest);
    if (name.empty()) return fail("key: wants a key name");
    std::optional<std::uint16_t> word = key_word_for_name(name);
    if (!word) return fail("key: unknown key name '" + std::string(name) + "'");
    if (!no_more(rest, "key")) return false;
    add(Action::Key).key_word = *word;
    return true;
  }

  // Unquoted text keeps its inner blanks and its backslashes as they are. Quotes are needed for
  // blanks at either end and for escapes.
  bool type(std::string_view rest) {
    std::string text(rest);
    if (!rest.empty() && rest.front() == '"') {
      std::string why;
      if (!parse_quoted(rest, text, why)) return fail("type: " + why);
    }
    if (text.empty()) return fail("type: wants text");
    // The whole text is translated before any event is added, so a character without a key leaves
    // no part of the line behind and does not move the time.
    std::vector<std::uint16_t> words;
    for (char ch : text) {
      std::optional<std::uint16_t> word = key_word_for_char(ch);
      if (!word) {
        char code[8];
        // The cast keeps a byte above 0x7F at two hex digits where char is signed; without it the
        // value would be sign-extended.
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(ch));
        return fail(std::string("type: no key types the character ") + code);
      }
      words.push_back(*word);
    }
    // The time moves on after the last key too: "abc" typed at 0 gives keys at 0, 50 and 100 ms,
    // and the next command happens at 150 ms.
    for (std::uint16_t word : words) {
      add(Action::Key).key_word = word;
      time_ += TYPE_INTERVAL;
    }
    return true;
  }

  bool position(std::string_view& rest, std::string_view command, int& x, int& y) {
    // Copied before next_word eats into `rest`, so the message can show everything that was given.
    std::string given(trim(rest));
    std::string_view xs = next_word(rest);
    std::string_view ys = next_word(rest);
    if (!parse_int(xs, 0, 639, x) || !parse_int(ys, 0, 479, y))
      return fail(std::string(command) + ": wants X 0..639 and Y 0..479 in mouse units, not '" +
                  given + "'");
    return true;
  }

  bool mouse(std::string_view rest) {
    int x = 0, y = 0;
    if (!position(rest, "mouse", x, y) || !no_more(rest, "mouse")) return false;
    ScenarioEvent& event = add(Action::MouseMove);
    event.x = x;
    event.y = y;
    return true;
  }

  bool button(std::string_view command, std::string_view rest) {
    std::string_view word = next_word(rest);
    std::uint16_t button = 0;
    if (!parse_button(word, button))
      return fail(std::string(command) + ": wants left or right, not '" + std::string(word) + "'");
    if (!no_more(rest, command)) return false;
    add(command == "press" ? Action::Press : Action::Release).button = button;
    return true;
  }

  bool click(std::string_view rest) {
    int x = 0, y = 0;
    if (!position(rest, "click", x, y)) return false;
    std::uint16_t button = 1;
    std::string_view word = next_word(rest);
    // No word means the left button set above; a word that names no button is an error, not a
    // fallback.
    if (!word.empty() && !parse_button(word, button))
      return fail("click: wants left or right, not '" + std::string(word) + "'");
    if (!no_more(rest, "click")) return false;
    // The move and the press carry the same time, so their order in the list is what puts the
    // pointer in place first. A click at 1000 ms releases at 1050 ms, and the script time stays
    // there.
    ScenarioEvent& move = add(Action::MouseMove);
    move.x = x;
    move.y = y;
    add(Action::Press).button = button;
    time_ += CLICK_HOLD;
    add(Action::Release).button = button;
    return true;
  }

  // The rest of the line is the path, so blanks inside it need no quotes. In a quoted path a
  // backslash has to be doubled, because parse_quoted reads escapes.
  bool file_action(Action action, std::string_view command, std::string_view rest) {
    std::string path(rest);
    if (!rest.empty() && rest.front() == '"') {
      std::string why;
      if (!parse_quoted(rest, path, why)) return fail(std::string(command) + ": " + why);
    }
    if (path.empty()) return fail(std::string(command) + ": wants a file name");
    add(action).path = std::move(path);
    return true;
  }

  // Quotes are required here, and unlike a file name the text may be empty: "" is accepted.
  bool text_action(Action action, std::string_view command, std::string_view rest) {
    if (rest.empty() || rest.front() != '"')
      return fail(std::string(command) + ": wants its text in double quotes");
    std::string text, why;
    if (!parse_quoted(rest, text, why)) return fail(std::string(command) + ": " + why);
    add(action).text = std::move(text);
    return true;
  }

  bool phone(std::string_view rest) {
    std::string_view what = next_word(rest);
    if (what == "receive" || what == "off") {
      if (!no_more(rest, "phone " + std::string(what))) return false;
      add(Action::PhoneReception).on = what == "receive";
      return true;
    }
    if (what == "save") return file_action(Action::PhoneSave, "phone save", rest);
    if (what == "log") return file_action(Action::PhoneLog, "phone log", rest);
    if (what == "options") {
      const std::string_view options = next_word(rest);
      if (options.empty()) return fail("phone options: wants options, e.g. slot=random,busy");
      if (!no_more(rest, "phone options")) return false;
      std::string why;
      // The options are checked while the line number is known, but the event keeps the text as
      // written, not the parsed result.
      if (!line::parse_phone_options(options, why)) return fail("phone options: " + why);
      add(Action::PhoneOptions).text = std::string(options);
      return true;
    }
    if (what == "send") {
      std::string_view kind = next_word(rest);
      if (kind == "group-graphic")
        return file_action(Action::PhoneSendPicture, "phone send group-graphic", rest);
      if (kind == "name-card")
        return text_action(Action::PhoneSendNameCard, "phone send name-card", rest);
      if (kind == "name-card-ui")
        return text_action(Action::PhoneSendNameCardUi, "phone send name-card-ui", rest);
      if (kind == "calendar")
        return text_action(Action::PhoneSendCalendar, "phone send calendar", rest);
      if (kind == "print") return text_action(Action::PhoneSendPrint, "phone send print", rest);
      return fail("phone send: unknown kind '" + std::string(kind) +
                  "' (group-graphic, name-card, name-card-ui, calendar, print)");
    }
    return fail("phone: unknown action '" + std::string(what) +
                "' (receive, off, send, save, log)");
  }

  const std::string& name_;
  Scenario& out_;
  std::string error_;
  int line_ = 0;
  bool seen_command_ = false;
  pc::Nanos time_ = 0;
};

}  // namespace

bool Scenario::uses_phone() const {
  // Depends on the order of Action: PhoneReception and what follows it are the phone's. An action
  // that does not need the phone has to be declared before it.
  for (const ScenarioEvent& event : events)
    if (event.action >= Action::PhoneReception) return true;
  return false;
}

// `out` is assigned on success alone, and blanks around the quoted text are ignored.
bool parse_quoted(std::string_view text, std::string& out, std::string& error) {
  text = trim(text);
  if (text.empty() || text.front() != '"') {
    error = "wants text in double quotes";
    return false;
  }
  std::string result;
  std::size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    char ch = text[i];
    if (ch != '\\') {
      result += ch;
      continue;
    }
    // A backslash at the very end leaves i equal to the size, so text[i] is not read and the
    // missing quote is reported below. An escaped quote does not close the text either.
    if (++i == text.size()) break;
    switch (text[i]) {
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case 't': result += '\t'; break;
      case '"': result += '"'; break;
      case '\\': result += '\\'; break;
      default:
        error = std::string("unknown escape '\\") + text[i] + "'";
        return false;
    }
  }
  if (i >= text.size()) {
    error = "text has no closing double quote";
    return false;
  }
  if (!trim(text.substr(i + 1)).empty()) {
    error = "unexpected '" + std::string(trim(text.substr(i + 1))) + "' after the text";
    return false;
  }
  out = std::move(result);
  return true;
}

bool parse_scenario(std::string_view text, const std::string& name, Scenario& out,
                    std::string& error) {
  Scenario scenario;
  scenario.name = name;
  Parser parser(name, scenario);
  int number = 0;
  // With <= the piece after the last '\n' is still handled, even if it is empty: "a\n" gives "a"
  // and an empty line. Setting pos to end + 1 then passes the size and ends the loop.
  for (std::size_t pos = 0; pos <= text.size();) {
    ++number;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Catches a binary file given by mistake, before a NUL can get into a name or a text.
    if (line.find('\0') != std::string_view::npos) {
      error = name + ":" + std::to_string(number) + ": not a text line";
      return false;
    }
    if (!parser.line(line, number)) {
      error = parser.error();
      return false;
    }
  }
  // Taken from the script time, not from the last event, so a `wait` at the end of the script
  // counts.
  scenario.end = parser.time();
  out = std::move(scenario);
  return true;
}

// Changes the events in place, so after a failure the ones before the bad picture are already
// converted.
bool prepare_scenario(Scenario& scenario, const std::filesystem::path& base, std::string& error) {
  for (ScenarioEvent& event : scenario.events) {
    // file_action refuses an empty path, so an empty one here marks an event that has no file.
    if (event.path.empty()) continue;
    std::filesystem::path path(event.path);
    if (path.is_relative()) path = base / path;
    // Works on the text of the path without looking at the disk, so an output file need not exist
    // yet. With base /a/b, "x/../c.png" becomes /a/b/c.png.
    event.path = path.lexically_normal().string();
    // Reading the picture here lets an unreadable file be reported with the script line that names
    // it.
    if (event.action == Action::PhoneSendPicture) {
      std::string why;
      if (!read_picture_file(event.path, event.picture, why)) {
        error = scenario.name + ":" + std::to_string(event.line) + ": " + why;
        return false;
      }
    }
  }
  return true;
}

}  // namespace host
