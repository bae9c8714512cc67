#pragma once
// The command line of vekpaint's commands (convert, send, receive): words
// and options in any order, "--name VALUE" or "--name=VALUE", "--" ends the
// options, -h or --help asks for the command's usage.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace host {

// Every command takes --data DIR, the data directory, as the program does
// (the launcher gives it): where send finds VEK.DAT and receive phone.ngg.
// File names on the command line stay relative to the working directory.
inline constexpr const char* kDataOption = "--data";

struct CommandSpec {
  const char* name;                  // for messages
  std::vector<std::string> valued;   // options that take a value
  std::vector<std::string> flags;    // options that take none
};

struct CommandArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool help = false;
  bool has(const std::string& flag) const { return flags.count(flag) != 0; }
  const std::string* value(const std::string& option) const {
    auto it = values.find(option);
    return it == values.end() ? nullptr : &it->second;
  }
};

// False with a message for an unknown option, a missing value or an option
// given twice.
bool parse_command_args(const std::vector<std::string>& args, const CommandSpec& syntax, CommandArgs& out,
                        std::string& error);

// The directory --data names, "." without it; false with a message when it
// is no directory.
bool command_data_directory(const CommandArgs& args, std::filesystem::path& dir, std::string& error);

// A whole number lo .. hi.
bool parse_count(const std::string& text, int lo, int hi, int& out);

// "vekpaint COMMAND: message" on stderr; returns 2, the status of a command
// that could not be carried out.
int command_failure(const char* command, const std::string& message);

inline constexpr int EXIT_COMMAND_FAILED = 2;

}  // namespace host
