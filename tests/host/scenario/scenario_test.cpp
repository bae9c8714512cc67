// The scenario language: key names, every command, script times, errors.
#include <gtest/gtest.h>

#include "host/cli/picture_files.h"
#include "host/host_test_util.h"
#include "host/key_names.h"
#include "host/scenario/scenario.h"

namespace host {
namespace {

using pc::kMillisecond;
using pc::kSecond;

// A key word holds the scan code in its high byte and the character in its low byte: G is 0x2247,
// scan code 0x22 with 0x47 for 'G'. Keys without a character, such as Up (0x4800), have a zero low
// byte. Case matters for a single letter, G against g, but not for a longer name: Esc, ESC and f3
// are all accepted. A name of 0x and four hex digits is the word itself.
TEST(KeyNames, NamesGiveTheirBiosKeyWords) {
  struct Case {
    const char* name;
    std::uint16_t word;
  };
  const Case cases[] = {
      {"G", 0x2247},      {"g", 0x2267},       {"O", 0x184F},      {"o", 0x186F},
      {"1", 0x0231},      {"0", 0x0B30},       {"!", 0x0221},      {"?", 0x353F},
      {";", 0x273B},      {"\"", 0x2822},      {"~", 0x297E},      {"|", 0x2B7C},
      {"Esc", 0x011B},    {"ESC", 0x011B},     {"escape", 0x011B}, {"Enter", 0x1C0D},
      {"Backspace", 0x0E08}, {"Tab", 0x0F09},  {"Space", 0x3920},  {"Up", 0x4800},
      {"Down", 0x5000},   {"Left", 0x4B00},    {"Right", 0x4D00},  {"PgUp", 0x4900},
      {"PgDn", 0x5100},   {"Home", 0x4700},    {"End", 0x4F00},    {"Ins", 0x5200},
      {"Del", 0x5300},    {"F1", 0x3B00},      {"f3", 0x3D00},     {"F9", 0x4300},
      {"F10", 0x4400},    {"F11", 0x8500},     {"F12", 0x8600},    {"Kp0", 0x5230},
      {"Kp1", 0x4F31},    {"Kp5", 0x4C35},     {"Kp7", 0x4737},    {"Kp9", 0x4939},
      {"0x2247", 0x2247}, {"0xabcd", 0xABCD},  {"0X011B", 0x011B},
  };
  for (const Case& c : cases) {
    std::optional<std::uint16_t> word = key_word_for_name(c.name);
    // Has to end the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(word.has_value()) << c.name;
    EXPECT_EQ(*word, c.word) << c.name;
  }
  // These names sit just outside what is accepted: F0 and F13 around F1 to F12, F01 with a leading
  // zero, hex words with two or five digits instead of four, Kp10 beyond the single digits, and
  // Up2, a good name with something after it.
  for (const char* bad : {"", "F0", "F13", "F01", "Foo", "0x12", "0x12345", "0xZZZZ", "Kp10",
                          "\x80", "Up2"})
    EXPECT_FALSE(key_word_for_name(bad).has_value()) << bad;
}

// Walks the printable ASCII range, 32 to 126, and checks that the character goes to a key word and
// back again.
TEST(KeyNames, EveryPrintableCharacterHasAKeyWithThatCharacter) {
  for (char ch = 32; ch < 127; ++ch) {
    std::optional<std::uint16_t> word = key_word_for_char(ch);
    ASSERT_TRUE(word.has_value()) << ch;
    // The character is compared as an unsigned byte because the low byte of the word is unsigned
    // too.
    EXPECT_EQ(*word & 0xFF, static_cast<unsigned char>(ch)) << ch;
    // The key's scan code gives the same character back with or without Shift.
    std::uint8_t scan = static_cast<std::uint8_t>(*word >> 8);
    // Two characters can share a key, so either Shift state may give the character back. '1' is
    // 0x0231 and '!' is 0x0221: both have scan code 0x02, and only one of the two states yields
    // each.
    EXPECT_TRUE(key_char(scan, false) == ch || key_char(scan, true) == ch) << ch;
  }
  // The two refused characters lie on either side of the printable range: a control character
  // below it and a byte above ASCII.
  EXPECT_FALSE(key_word_for_char('\x01').has_value());
  EXPECT_FALSE(key_word_for_char('\xE9').has_value());
}

// The second argument is the NumLock state. Scan code 0x47 gives 0x4737, the digit 7, with NumLock
// on and 0x4700, Home, with it off, so the scan code stays and only the character byte changes.
// Scan code 0x1E belongs to the letter A, not to the keypad, and gives no word.
TEST(KeyNames, KeypadFollowsNumLock) {
  EXPECT_EQ(keypad_key_word(0x47, true), 0x4737);
  EXPECT_EQ(keypad_key_word(0x47, false), 0x4700);
  EXPECT_EQ(keypad_key_word(0x52, true), 0x5230);
  EXPECT_EQ(keypad_key_word(0x53, false), 0x5300);
  EXPECT_FALSE(keypad_key_word(0x4C, false).has_value());  // the keypad 5 alone gives nothing
  EXPECT_FALSE(keypad_key_word(0x1E, true).has_value());
}

// Parses a script that is meant to be good. A failure is recorded with the parser's message but
// does not end the calling test, which still gets the scenario as the parser left it.
Scenario parse_ok(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(parse_scenario(text, "s.txt", scenario, error)) << error;
  return scenario;
}

TEST(ScenarioParse, EveryCommandBecomesTimedEvents) {
  Scenario s = parse_ok(
      "start 2001-02-03 04:05:06\n"
      "# a comment\n"
      "\n"
      "  wait 0.25\n"
      "key G\n"
      "type ab\n"
      "click 10 20\n"
      "click 30 40 right\n"
      "mouse 639 479\n"
      "press left\n"
      "release right\n"
      "wait 1\n"
      "snapshot shot.png\n"
      "phone receive\n"
      "phone off\n"
      "phone send group-graphic pic.ngg\n"
      "phone send name-card \"Anna\\nBerg\"\n"
      "phone send name-card-ui \"Bo\"\n"
      "phone send calendar \"say \\\"hi\\\"\"\n"
      "phone send print \"a\\\\b\"\n"
      "phone save got.ngg\n"
      "phone log phone.log\n");
  ASSERT_TRUE(s.start.has_value());
  EXPECT_EQ(s.start->year, 2001);
  EXPECT_EQ(s.start->month, 2);
  EXPECT_EQ(s.start->day, 3);
  EXPECT_EQ(s.start->hour, 4);
  EXPECT_EQ(s.start->minute, 5);
  EXPECT_EQ(s.start->second, 6);

  const pc::Nanos t0 = 250 * kMillisecond;
  // Each typed character and each click takes 50 ms of script time. Two characters and two clicks
  // make 200 ms, so with the `wait 1` the later commands fall at 250 + 200 + 1000 = 1450 ms.
  const pc::Nanos t1 = t0 + 4 * 50 * kMillisecond + kSecond;  // after type ab and two clicks
  struct Want {
    pc::Nanos at;
    int line;
    Action action;
  };
  // A click becomes three events: the move and the press at the same time, and the release 50 ms
  // later. `click 10 20` moves and presses at 350 ms and releases at 400 ms, which is also when
  // the next command starts. Events with equal times keep the order of the script.
  const Want want[] = {
      {t0, 5, Action::Key},
      {t0, 6, Action::Key},
      {t0 + 50 * kMillisecond, 6, Action::Key},
      {t0 + 100 * kMillisecond, 7, Action::MouseMove},
      {t0 + 100 * kMillisecond, 7, Action::Press},
      {t0 + 150 * kMillisecond, 7, Action::Release},
      {t0 + 150 * kMillisecond, 8, Action::MouseMove},
      {t0 + 150 * kMillisecond, 8, Action::Press},
      {t0 + 200 * kMillisecond, 8, Action::Release},
      {t0 + 200 * kMillisecond, 9, Action::MouseMove},
      {t0 + 200 * kMillisecond, 10, Action::Press},
      {t0 + 200 * kMillisecond, 11, Action::Release},
      {t1, 13, Action::Snapshot},
      {t1, 14, Action::PhoneReception},
      {t1, 15, Action::PhoneReception},
      {t1, 16, Action::PhoneSendPicture},
      {t1, 17, Action::PhoneSendNameCard},
      {t1, 18, Action::PhoneSendNameCardUi},
      {t1, 19, Action::PhoneSendCalendar},
      {t1, 20, Action::PhoneSendPrint},
      {t1, 21, Action::PhoneSave},
      {t1, 22, Action::PhoneLog},
  };
  // The loop and the checks by index below rely on this count, so a mismatch ends the test here.
  ASSERT_EQ(s.events.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(s.events[i].at, want[i].at) << i;
    EXPECT_EQ(s.events[i].line, want[i].line) << i;
    EXPECT_EQ(s.events[i].action, want[i].action) << i;
  }
  // The commands after `wait 1` take no script time, so the scenario ends at the time of its last
  // event.
  EXPECT_EQ(s.end, t1);
  EXPECT_EQ(s.events[0].key_word, 0x2247);
  EXPECT_EQ(s.events[1].key_word, 0x1E61);
  EXPECT_EQ(s.events[2].key_word, 0x3062);
  EXPECT_EQ(s.events[3].x, 10);
  EXPECT_EQ(s.events[3].y, 20);
  // Button 1 is the left one and 2 the right one. The first click names no button and gets the
  // left.
  EXPECT_EQ(s.events[4].button, 1);
  EXPECT_EQ(s.events[5].button, 1);
  EXPECT_EQ(s.events[7].button, 2);
  EXPECT_EQ(s.events[8].button, 2);
  EXPECT_EQ(s.events[9].x, 639);
  EXPECT_EQ(s.events[9].y, 479);
  EXPECT_EQ(s.events[10].button, 1);
  EXPECT_EQ(s.events[11].button, 2);
  EXPECT_EQ(s.events[12].path, "shot.png");
  // `phone receive` and `phone off` share one action, and `on` tells them apart.
  EXPECT_TRUE(s.events[13].on);
  EXPECT_FALSE(s.events[14].on);
  EXPECT_EQ(s.events[15].path, "pic.ngg");
  // The script itself holds a backslash and an n here, because the C++ literal doubles the
  // backslash. The parser turns the pair into a line feed.
  EXPECT_EQ(s.events[16].text, "Anna\nBerg");
  EXPECT_EQ(s.events[17].text, "Bo");
  EXPECT_EQ(s.events[18].text, "say \"hi\"");
  EXPECT_EQ(s.events[19].text, "a\\b");
  EXPECT_EQ(s.events[20].path, "got.ngg");
  EXPECT_EQ(s.events[21].path, "phone.log");
  EXPECT_TRUE(s.uses_phone());
}

TEST(ScenarioParse, TypedTextAndLineEnds) {
  // CR LF line ends; quoted text keeps blanks and turns \n into Enter.
  Scenario s = parse_ok("wait 1\r\ntype \" A\\n\"\r\nkey g\r\n");
  ASSERT_EQ(s.events.size(), 4u);
  EXPECT_EQ(s.events[0].key_word, 0x3920);
  EXPECT_EQ(s.events[1].key_word, 0x1E41);
  EXPECT_EQ(s.events[2].key_word, 0x1C0D);
  EXPECT_EQ(s.events[3].key_word, 0x2267);
  // The three typed characters, blank, A and Enter, take 50 ms each after the first second, so
  // `key g` falls at 1150 ms.
  EXPECT_EQ(s.events[3].at, kSecond + 150 * kMillisecond);
  EXPECT_FALSE(s.uses_phone());
  // An unquoted text is the rest of the line; a '#' inside it is typed.
  Scenario t = parse_ok("type a #1");
  ASSERT_EQ(t.events.size(), 4u);
  // The four events are 'a', a blank, '#' and '1', so index 2 is the '#'. Had it started a
  // comment, the text would have ended before it.
  EXPECT_EQ(t.events[2].key_word, 0x0423);
}

TEST(ScenarioParse, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"jump 1", "s.txt:1: unknown command 'jump'"},
      {"wait 1\n\n# fine\nfly away", "s.txt:4: unknown command 'fly'"},
      {"Key G", "s.txt:1: unknown command 'Key'"},
      {"wait -1", "s.txt:1: wait: wants seconds from 0 to 100000, not '-1'"},
      {"wait soon", "s.txt:1: wait: wants seconds from 0 to 100000, not 'soon'"},
      {"wait 1e9", "s.txt:1: wait: wants seconds from 0 to 100000, not '1e9'"},
      {"wait nan", "s.txt:1: wait: wants seconds from 0 to 100000, not 'nan'"},
      {"wait 1 2", "s.txt:1: wait: unexpected '2'"},
      {"key Foo", "s.txt:1: key: unknown key name 'Foo'"},
      {"key", "s.txt:1: key: wants a key name"},
      {"key G H", "s.txt:1: key: unexpected 'H'"},
      {"type", "s.txt:1: type: wants text"},
      {"type caf\xC3\xA9", "s.txt:1: type: no key types the character 0xC3"},
      {"type \"open", "s.txt:1: type: text has no closing double quote"},
      {"mouse 640 0", "s.txt:1: mouse: wants X 0..639 and Y 0..479 in mouse units, not '640 0'"},
      {"mouse 1", "s.txt:1: mouse: wants X 0..639 and Y 0..479 in mouse units, not '1'"},
      {"mouse 1 -2", "s.txt:1: mouse: wants X 0..639 and Y 0..479 in mouse units, not '1 -2'"},
      {"press middle", "s.txt:1: press: wants left or right, not 'middle'"},
      {"release", "s.txt:1: release: wants left or right, not ''"},
      {"click 1 2 up", "s.txt:1: click: wants left or right, not 'up'"},
      {"click 1 2 left now", "s.txt:1: click: unexpected 'now'"},
      {"snapshot", "s.txt:1: snapshot: wants a file name"},
      {"wait 1\nstart 2000-01-01 00:00:00", "s.txt:2: start: must be the first command"},
      {"start 2000-02-30 00:00:00",
       "s.txt:1: start: wants YYYY-MM-DD HH:MM:SS (1980..2099), not '2000-02-30 00:00:00'"},
      {"phone", "s.txt:1: phone: unknown action '' (receive, off, send, save, log)"},
      {"phone dance", "s.txt:1: phone: unknown action 'dance' (receive, off, send, save, log)"},
      {"phone receive now", "s.txt:1: phone receive: unexpected 'now'"},
      {"phone send fax \"x\"",
       "s.txt:1: phone send: unknown kind 'fax' (group-graphic, name-card, name-card-ui, "
       "calendar, print)"},
      {"phone send name-card Anna", "s.txt:1: phone send name-card: wants its text in double quotes"},
      {"phone send print \"a\\qb\"", "s.txt:1: phone send print: unknown escape '\\q'"},
      {"phone send calendar \"a\" b", "s.txt:1: phone send calendar: unexpected 'b' after the text"},
      {"phone save", "s.txt:1: phone save: wants a file name"},
  };
  for (const Case& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(parse_scenario(c.text, "s.txt", s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A binary file is no scenario.
  Scenario s;
  std::string error;
  // The length is given because a string built from the literal alone would stop at the zero byte.
  // `wait 1`, the line feed, `key G` and the zero make 13 characters.
  EXPECT_FALSE(parse_scenario(std::string("wait 1\nkey G\0", 13), "s.txt", s, error));
  EXPECT_EQ(error, "s.txt:2: not a text line");
}

// Preparing is a step of its own after parsing: relative paths are joined to the given directory,
// absolute ones stay, and the picture file to be sent is read into its event.
TEST(ScenarioPrepare, PathsFollowTheStartDirectoryAndPicturesAreRead) {
  host_test::ScratchDir dir;
  PictureRows picture{};
  // One set pixel makes the picture differ from an empty one, so a picture that was never read
  // would fail the comparison.
  set_picture_pixel(picture, 71, 13, true);
  std::string error;
  ASSERT_TRUE(write_file(dir.file("pic.ngg"), ngg_bytes(picture), error)) << error;

  Scenario s = parse_ok("snapshot out/a.png\nphone send group-graphic pic.ngg\nsnapshot /abs/b.png");
  ASSERT_TRUE(prepare_scenario(s, dir.path(), error)) << error;
  EXPECT_EQ(s.events[0].path, (dir.path() / "out/a.png").string());
  EXPECT_EQ(s.events[1].picture, picture);
  EXPECT_EQ(s.events[2].path, "/abs/b.png");

  // Parsing does not look for the picture file, so this script parses well and fails only when it
  // is prepared. The message still names the script line, 2.
  Scenario missing = parse_ok("wait 1\nphone send group-graphic nothere.ngg");
  EXPECT_FALSE(prepare_scenario(missing, dir.path(), error));
  EXPECT_EQ(error.rfind("s.txt:2: cannot open '", 0), 0u) << error;
}

}  // namespace
}  // namespace host
