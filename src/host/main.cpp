// vekpaint: starts the PC, attaches what hangs on its serial port, and runs
// the program in the window or headless.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/cli_convert.h"
#include "host/cli/cli_phone.h"
#include "host/cli/cli_show.h"
#include "host/cli/cli_transfer.h"
#include "host/cli/list_ports.h"
#include "host/man_page.h"
#include "host/options.h"
#include "host/session.h"
#include "host/stop_signals.h"
#include "host/user_data.h"
#include "line/line_factory.h"
#include "line/trace/pcap_tap.h"
#include "shell/program.h"

namespace {

// The devices for --line, with the infrared frames traced to `pcap` when it
// is not empty.
host::LineFactory make_line_with_trace(const std::string& pcap) {
  return [pcap](pc::Machine& machine, const std::string& desc, std::string& failure) {
    std::unique_ptr<line::Line> made = line::make_line(machine, desc, failure);
    if (made && !pcap.empty()) made = line::trace_line(machine, std::move(made), pcap, failure);
    return made;
  };
}

// The command words. Each takes every argument but its own word, in order.
// Its --help text goes into the manual page.
struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string>& args);
  std::string (*usage)();
};
const Command kCommands[] = {
    {"convert", [](const std::vector<std::string>& args) { return host::run_convert(args); }, host::convert_usage},
    {"show", [](const std::vector<std::string>& args) { return host::run_show(args); }, host::show_usage},
    {"send", [](const std::vector<std::string>& args) { return host::run_send(args, vek_main, make_line_with_trace({})); },
     host::send_usage},
    {"receive",
     [](const std::vector<std::string>& args) { return host::run_receive(args, vek_main, make_line_with_trace({})); },
     host::receive_usage},
    {"phone", [](const std::vector<std::string>& args) { return host::run_phone(args); }, host::phone_usage},
};

// A run that a stop signal ended (stop_signals.h) exits with 128 + its
// number, whatever the program's own status was.
int stopped_or(int status) {
  const int signal = host::stop_signal();
  if (signal == 0) return status;
  std::fprintf(stderr, "vekpaint: ended by %s\n", host::signal_name(signal).c_str());
  return host::stop_signal_status(signal);
}

// The per-user data directory, made and filled; "" with a message on stderr
// when there is none.
std::string user_data_or_complain() {
  std::string error;
  const std::filesystem::path dir = host::prepare_user_data_directory(error);
  if (dir.empty()) std::fprintf(stderr, "vekpaint: %s\n", error.c_str());
  return dir.string();
}

// A command's --user-data (before "--") becomes --data with the per-user
// data directory. False when there is none.
bool take_user_data(std::vector<std::string>& args) {
  for (auto it = args.begin(); it != args.end() && *it != "--"; ++it) {
    if (*it != "--user-data") continue;
    const std::string dir = user_data_or_complain();
    if (dir.empty()) return false;
    *it = "--data=" + dir;
    return true;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> names;
  for (const Command& command : kCommands) names.push_back(command.name);
  if (auto word = host::find_command(argc, argv, names)) {
    if (!take_user_data(word->rest)) return host::EXIT_USAGE;
    return stopped_or(kCommands[word->index].run(word->rest));
  }
  host::Options options;
  std::string error;
  if (!host::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "vekpaint: %s\n\n%s", error.c_str(), host::usage_text().c_str());
    return host::EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(host::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.man) {
    std::vector<host::ManCommand> commands;
    for (const Command& command : kCommands) commands.push_back({std::string(command.name), command.usage()});
    std::fputs(host::man_page(VERSION_TEXT, host::usage_text(), commands).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vekpaint %s\n", VERSION_TEXT);
    return 0;
  }
  if (options.list_ports) {
    std::fputs(host::list_ports_text().c_str(), stdout);
    return 0;
  }
  // Outside a data directory, and with --user-data, the program runs in the
  // per-user data directory.
  if (options.user_data && !options.data_dir.empty()) {
    std::fprintf(stderr, "vekpaint: --user-data and --data name two data directories\n");
    return host::EXIT_USAGE;
  }
  if (options.data_dir.empty() && (options.user_data || !host::is_data_directory("."))) {
    options.data_dir = user_data_or_complain();
    if (options.data_dir.empty()) return host::EXIT_USAGE;
    if (!options.user_data)
      std::fprintf(stderr, "vekpaint: no VEK.14 here, so the data directory is %s (--data DIR names another)\n",
                   options.data_dir.c_str());
  }
  // The run changes into the data directory before it builds the line, so a
  // trace named relative to where vekpaint was started is made absolute here.
  const std::string pcap = options.pcap.empty() ? "" : std::filesystem::absolute(options.pcap).string();
  const host::LineFactory make_line = make_line_with_trace(pcap);
  try {
    return stopped_or(host::run(options, vek_main, make_line));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vekpaint: stopped: %s\n", failure.what());
    return host::EXIT_HALTED;
  }
}
