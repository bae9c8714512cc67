/*
 * Sorts a command's words into positionals, flags and valued options by its CommandSpec, and
 * checks single values taken from the result. parse_command_args runs first, and
 * command_data_directory then looks up what it stored under --data. The checks report failure by
 * returning false, and command_failure turns a message into stderr output and the exit status.
 */
#include "host/cli/cli_args.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace host {

bool parse_command_args(const std::vector<std::string>& args, const CommandSpec& syntax, CommandArgs& out,
                        std::string& error) {
  CommandArgs parsed;
  bool options_done = false;
  auto known = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a positional, but "-5" is looked up as an option unless "--" came before it.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      continue;
    }
    std::string name = arg;
    std::string inline_value;
    bool has_inline = false;
    // Only the first '=' splits: "--name=a=b" has the value "a=b".
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
      has_inline = true;
    }
    if (known(syntax.flags, name)) {
      if (has_inline) {
        error = "option " + name + " takes no value";
        return false;
      }
      parsed.flags.insert(name);
    } else if (known(syntax.valued, name) || name == kDataOption) {
      std::string value;
      if (has_inline) {
        value = inline_value;
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, so "--scale --force" makes "--force" the
        // value.
        value = args[++i];
      }
      if (value.empty()) {
        error = "option " + name + " needs a value";
        return false;
      }
      if (!parsed.values.emplace(name, value).second) {
        error = "option " + name + " is given twice";
        return false;
      }
    } else {
      error = "unknown option '" + name + "' (vekpaint " + syntax.name + " --help)";
      return false;
    }
  }
  // Assigned only here, so a failed parse leaves the caller's out untouched.
  out = std::move(parsed);
  return true;
}

bool command_data_directory(const CommandArgs& args, std::filesystem::path& dir, std::string& error) {
  const std::string* named = args.value(kDataOption);
  std::error_code ec;
  if (named != nullptr && !std::filesystem::is_directory(*named, ec)) {
    error = "the data directory '" + *named + "' is no directory";
    return false;
  }
  dir = named != nullptr ? std::filesystem::path(*named) : std::filesystem::path(".");
  return true;
}

bool parse_count(const std::string& text, int lo, int hi, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12x" stops at the x and is refused, as are "+5", " 5"
  // and a value too large for int.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
    return false;
  out = value;
  return true;
}

int command_failure(const char* command, const std::string& message) {
  std::fprintf(stderr, "vekpaint %s: %s\n", command, message.c_str());
  return EXIT_COMMAND_FAILED;
}

}  // namespace host
