#pragma once
// The vekpaint command line.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"

namespace host {

struct Options {
  std::string data_dir;               // the program's current directory; "" = where we are
  bool user_data = false;             // --user-data: the per-user data directory
  bool headless = false;              // no window; the scenario (if any) drives the program
  std::string script;                 // scenario file, "" for none
  std::string line = "phone:6110";    // what hangs on the serial port (line::make_line)
  std::string printer;                // printer stream: a file or "|command"; "" = default
  std::string pcap;                   // --pcap FILE: trace of the infrared frames, "" for none
  bool real_time = false;             // headless on the host's clock instead of virtual time
  bool quiet = false;                 // --quiet: the window's bell stays silent
  std::optional<pc::DateTime> start;  // the virtual clock's calendar time at power-on
  std::vector<std::string> arguments; // the program's DOS command line
  bool help = false;
  bool version = false;               // --version
  bool man = false;                   // --man: the manual page, made from the usage texts
  bool list_ports = false;            // --list-ports: list the host's serial ports and stop
};

// Parses the command line (argv[0] is the binary): options and the DOS
// argument in any order. The DOS argument is every word that does not start
// with '-' ("-" alone is a word), and every argument after "--". False with a
// message in `error` for an unknown option (also a single-dash one such as
// -v), a missing value or a bad date.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// Whether `name` ("--data") is an option of the program that takes a value.
bool option_takes_value(std::string_view name);

// A command word on the command line, and every other argument in its order.
struct CommandWord {
  std::size_t index = 0;           // into the names given to find_command
  std::vector<std::string> rest;  // the arguments without the word itself
};

// The command of a command line: the first word that is neither an option
// nor an option's value, when it is one of `names`; nullopt when that word
// names none (it is the program's DOS argument) or there is no word. Words
// after "--" are never a command. An option the program does not know (one
// of a command's own, say) is taken to have a value when the word after it
// is no command.
std::optional<CommandWord> find_command(int argc, char** argv, std::span<const std::string_view> names);

std::string usage_text();

// "YYYY-MM-DD HH:MM:SS" (also with a 'T' between date and time), years
// 1980..2099 as DOS keeps them.
bool parse_datetime(std::string_view text, pc::DateTime& out);

}  // namespace host
