// vekpaint: starts the PC, attaches what hangs on its serial port, and runs
// the program in the window or headless.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/cli_convert.h"
#include "host/cli/cli_phone.h"
#include "host/cli/cli_transfer.h"
#include "host/cli/list_ports.h"
#include "host/options.h"
#include "host/session.h"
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

}  // namespace

int main(int argc, char** argv) {
  // The commands: a first word that names one.
  if (argc >= 2) {
    const std::string command = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "convert") return host::run_convert(rest);
    if (command == "phone") return host::run_phone(rest);
    if (command == "send") return host::run_send(rest, vek_main, make_line_with_trace({}));
    if (command == "receive") return host::run_receive(rest, vek_main, make_line_with_trace({}));
  }
  host::Options options;
  std::string error;
  if (!host::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "vekpaint: %s\n", error.c_str());
    return host::EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(host::usage_text().c_str(), stdout);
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
  // The run changes into the data directory before it builds the line, so a
  // trace named relative to where vekpaint was started is made absolute here.
  const std::string pcap = options.pcap.empty() ? "" : std::filesystem::absolute(options.pcap).string();
  const host::LineFactory make_line = make_line_with_trace(pcap);
  try {
    return host::run(options, vek_main, make_line);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vekpaint: stopped: %s\n", failure.what());
    return host::EXIT_HALTED;
  }
}
