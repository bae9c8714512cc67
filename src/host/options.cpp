/*
 * Turns the command line into an Options value, looks for a command word in it, and supplies the
 * usage text. parse_options and find_command walk argv separately but consult the same two tables
 * and the same is_word test, so a new table entry is known to both. Options reach their fields
 * through pointers to members, except --start, whose value goes through parse_datetime. Both
 * parsers fill a local object and assign it to the caller's at the very end, so a failure leaves
 * the caller's object untouched.
 */
#include "host/options.h"

#include <charconv>

namespace host {
namespace {

// The whole text must be digits, with an optional leading minus: from_chars stops at the first
// character it can't use, so "1 " fails on the pointer test. Negative numbers get through, and the
// caller has to check the range.
bool parse_number(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// `month` must already be 1..12 because it indexes the table. 2000 is a leap year through the 400
// rule, 2023 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Works on fixed columns. The length is tested first, so the separator indexes and the substr
// calls below stay inside the text.
bool parse_datetime(std::string_view text, pc::DateTime& out) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
    return false;
  pc::DateTime t;
  // A field can still come out negative here: "2024--1-05 10:00:00" has its separators in place
  // and gives month -1, which the range test below turns away.
  if (!parse_number(text.substr(0, 4), t.year) || !parse_number(text.substr(5, 2), t.month) ||
      !parse_number(text.substr(8, 2), t.day) || !parse_number(text.substr(11, 2), t.hour) ||
      !parse_number(text.substr(14, 2), t.minute) || !parse_number(text.substr(17, 2), t.second))
    return false;
  // The month's range has to be tested before days_in_month is called, since || stops at the first
  // true term. 2023-02-29 fails because 29 is above 28.
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
    return false;
  out = t;
  return true;
}

namespace {

// The program's options: those that take a value, and the flags.
struct ValueOption {
  std::string_view name;
  std::string Options::*field;  // nullptr: --start, which is read as a date
};
// --start has no string field to point to, as Options keeps it as an optional DateTime. The null
// entry still makes it count as an option that takes a value.
constexpr ValueOption kValueOptions[] = {
    {"--data", &Options::data_dir}, {"--script", &Options::script},   {"--line", &Options::line},
    {"--printer", &Options::printer}, {"--pcap", &Options::pcap},     {"--start", nullptr},
};
struct FlagOption {
  std::string_view name;
  bool Options::*field;
};
constexpr FlagOption kFlagOptions[] = {
    {"--headless", &Options::headless}, {"--real-time", &Options::real_time},
    {"--quiet", &Options::quiet},       {"--help", &Options::help},
    {"-h", &Options::help},             {"--version", &Options::version},
    {"--list-ports", &Options::list_ports}, {"--user-data", &Options::user_data},
    {"--man", &Options::man},
};

// A word of the command line rather than an option: "-" alone is a word.
bool is_word(std::string_view arg) { return arg.size() < 2 || arg[0] != '-'; }

}  // namespace

// Compares the whole name, so "--data=x" is not found; a caller cuts off "=x" first or deals with
// that form itself.
bool option_takes_value(std::string_view name) {
  for (const ValueOption& option : kValueOptions)
    if (option.name == name) return true;
  return false;
}

// A later option overwrites an earlier one of the same name, while words collect in order. A flag
// such as --help does not end the walk, so a bad option after it still fails the parse.
bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  Options parsed;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || is_word(arg)) {
      parsed.arguments.emplace_back(arg);
      continue;
    }
    // The first "--" is dropped. A second one is kept as an argument, because options_done is
    // tested before this line.
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // The split is at the first '=', so "--line=tty:PATH,dongle=esi" gives the name "--line" and
    // the value "tty:PATH,dongle=esi". A single-dash option is not split: "-h=1" stays whole and
    // ends up as unknown.
    if (std::size_t eq = arg.find('='); eq != std::string_view::npos && arg.substr(0, 2) == "--") {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const FlagOption* flag = nullptr;
    for (const FlagOption& f : kFlagOptions)
      if (f.name == name) flag = &f;
    if (flag != nullptr) {
      // Tests whether a value was given, not whether it has text, so "--quiet=" is refused too.
      if (inline_value) {
        error = "option " + std::string(name) + " takes no value";
        return false;
      }
      parsed.*(flag->field) = true;
      continue;
    }
    const ValueOption* valued = nullptr;
    for (const ValueOption& v : kValueOptions)
      if (v.name == name) valued = &v;
    if (valued == nullptr) {
      error = "unknown option '" + std::string(name) + "' (try --help)";
      return false;
    }
    std::string text;
    // Without an inline value the next argument is taken as it stands, even if it starts with '-',
    // and ++i keeps the loop from reading it again.
    if (inline_value) {
      text = std::string(*inline_value);
    } else if (i + 1 < argc) {
      text = argv[++i];
    }
    // One test covers three cases: nothing follows the option, "--data=", and an empty argument
    // after it.
    if (text.empty()) {
      error = "option " + std::string(name) + " needs a value";
      return false;
    }
    // The null field of --start must be ruled out before the pointer to member is used; --start
    // alone goes on to the date parsing below.
    if (valued->field != nullptr) {
      parsed.*(valued->field) = std::move(text);
      continue;
    }
    pc::DateTime start;
    if (!parse_datetime(text, start)) {
      error = "--start wants \"YYYY-MM-DD HH:MM:SS\" (1980..2099), not '" + text + "'";
      return false;
    }
    parsed.start = start;
  }
  options = std::move(parsed);
  return true;
}

// The first word decides: if it is not among `names` the search ends there, and later words are
// not looked at.
std::optional<CommandWord> find_command(int argc, char** argv, std::span<const std::string_view> names) {
  auto command_index = [&](std::string_view word) -> std::optional<std::size_t> {
    for (std::size_t n = 0; n < names.size(); ++n)
      if (names[n] == word) return n;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return std::nullopt;
    if (is_word(arg)) {
      const std::optional<std::size_t> found = command_index(arg);
      if (!found) return std::nullopt;
      CommandWord command;
      command.index = *found;
      // Collects the arguments on both sides of the command word, without argv[0]: "--quiet
      // convert a b" leaves "--quiet", "a", "b".
      for (int j = 1; j < argc; ++j)
        if (j != i) command.rest.emplace_back(argv[j]);
      return command;
    }
    // With '=' the value is already inside the argument, so nothing is skipped. The second test
    // keeps argv[i + 1] below argc.
    if (arg.find('=') != std::string_view::npos || i + 1 >= argc) continue;
    const std::string_view next = argv[i + 1];
    bool known_flag = false;
    // Knowing the flags keeps "--quiet R" from losing R as a value. For an unknown option, "--foo
    // 3 convert" skips the 3 and finds convert, and "--foo convert" finds it as well.
    for (const FlagOption& f : kFlagOptions) known_flag = known_flag || f.name == arg;
    // The option's value is never the command word.
    if (option_takes_value(arg) || (!known_flag && is_word(next) && !command_index(next))) ++i;
  }
  return std::nullopt;
}

// The spacing in this text carries meaning, since the manual page is built from its layout. Option
// descriptions start at column 23 counted from 0, and a continuation line needs the same 23
// blanks; a deeper one starts a line of its own.
std::string usage_text() {
  return "usage: vekpaint [options] [ARGUMENT]\n"
         "       vekpaint convert IN OUT [options]   a picture to another file or slot\n"
         "       vekpaint show IN [options]          draw a picture in the terminal\n"
         "       vekpaint send FILE [options]        beam a picture to the phone\n"
         "       vekpaint receive OUT [options]      take what the phone beams\n"
         "       vekpaint phone [MODEL][,OPTIONS] --pty|--tty PATH\n"
         "                                           the simulated phone on its own\n"
         "       (vekpaint COMMAND --help tells a command's options)\n"
         "\n"
         "Options go before or after the command word or ARGUMENT; after -- every\n"
         "word is the program's.\n"
         "\n"
         "  ARGUMENT             the program's command line; R makes the traffic\n"
         "                       recorder available on F2\n"
         "  --data DIR           data directory, the program's current directory\n"
         "                       (default: the working directory when it holds a\n"
         "                       VEK.14, else the per-user data directory)\n"
         "  --user-data          run in the per-user data directory,\n"
         "                       $XDG_DATA_HOME/vekpaint or ~/.local/share/vekpaint,\n"
         "                       which is filled with the shipped files it lacks\n"
         "  --headless           no window; with --script the scenario drives the program\n"
         "  --script FILE        run the scenario FILE (see README.md)\n"
         "  --line DEVICE        what hangs on the serial port:\n"
         "                       phone[:MODEL][,OPTIONS]  a simulated phone (default\n"
         "                         phone:6110; models 6110 6150 8810 8210 8850;\n"
         "                         OPTIONS in README.md)\n"
         "                       none  nothing\n"
         "                       tty:PATH[,dongle=KIND]  a real SIR dongle; KIND tekram\n"
         "                         (default), none, actisys, actisys+, act200l, esi,\n"
         "                         girbil, litelink, ma600, mcp2120, toim3232, old_belkin\n"
         "                       usb[:VID:PID[:SERIAL]]  a USB infrared adapter\n"
         "                       peer[:PATH]  beam to another vekpaint through the\n"
         "                         socket PATH (default: in your runtime directory)\n"
         "  --list-ports         list the host's serial ports and USB infrared\n"
         "                       adapters, and whether you may open them\n"
         "  --printer FILE|'|CMD'  where the printer stream goes (default printer.txt\n"
         "                       in the data directory)\n"
         "  --pcap FILE          write the infrared frames to FILE for Wireshark\n"
         "  --real-time          headless on the host's clock instead of virtual time\n"
         "  --quiet              the window's bell stays silent\n"
         "  --start \"YYYY-MM-DD HH:MM:SS\"  the virtual clock's date and time at start\n"
         "  -h, --help           this text\n"
         "  --man                this text as the manual page vekpaint(1), in roff\n"
         "  --version            the version of vekpaint\n"
         "\n"
         "Window keys: Ctrl+P the phone sends a picture (phone.ngg in the data\n"
         "directory, else a test picture), Ctrl+R the phone's infrared reception on.\n"
         "F11 or Alt+Enter: full screen on and off.\n"
         "\n"
         "SIGINT, SIGTERM and SIGHUP end the program as closing its window does.\n"
         "\n"
         "Exit status: the program's; 2 bad command line or scenario; 3 the program\n"
         "had to be stopped; 128 + N after signal N (130 SIGINT, 143 SIGTERM, 129\n"
         "SIGHUP).\n";
}

}  // namespace host
