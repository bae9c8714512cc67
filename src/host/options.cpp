#include "host/options.h"

#include <charconv>

namespace host {
namespace {

bool parse_number(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool parse_datetime(std::string_view text, pc::DateTime& out) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
    return false;
  pc::DateTime t;
  if (!parse_number(text.substr(0, 4), t.year) || !parse_number(text.substr(5, 2), t.month) ||
      !parse_number(text.substr(8, 2), t.day) || !parse_number(text.substr(11, 2), t.hour) ||
      !parse_number(text.substr(14, 2), t.minute) || !parse_number(text.substr(17, 2), t.second))
    return false;
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
    return false;
  out = t;
  return true;
}

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  Options parsed;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_done && arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (options_done || arg.size() < 2 || arg.substr(0, 2) != "--") {
      parsed.arguments.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto flag = [&](bool& target) {
      if (inline_value) {
        error = "option " + std::string(name) + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    auto value = [&](std::string& target) {
      if (inline_value) {
        target = std::string(*inline_value);
      } else if (i + 1 < argc) {
        target = argv[++i];
      } else {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      if (target.empty()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      return true;
    };
    bool ok = true;
    if (name == "--headless") {
      ok = flag(parsed.headless);
    } else if (name == "--real-time") {
      ok = flag(parsed.real_time);
    } else if (name == "--quiet") {
      ok = flag(parsed.quiet);
    } else if (name == "--help") {
      ok = flag(parsed.help);
    } else if (name == "--version") {
      ok = flag(parsed.version);
    } else if (name == "--list-ports") {
      ok = flag(parsed.list_ports);
    } else if (name == "--data") {
      ok = value(parsed.data_dir);
    } else if (name == "--script") {
      ok = value(parsed.script);
    } else if (name == "--line") {
      ok = value(parsed.line);
    } else if (name == "--printer") {
      ok = value(parsed.printer);
    } else if (name == "--pcap") {
      ok = value(parsed.pcap);
    } else if (name == "--start") {
      std::string text;
      ok = value(text);
      pc::DateTime start;
      if (ok && !parse_datetime(text, start)) {
        error = "--start wants \"YYYY-MM-DD HH:MM:SS\" (1980..2099), not '" + text + "'";
        ok = false;
      }
      if (ok) parsed.start = start;
    } else {
      error = "unknown option '" + std::string(name) + "' (try --help)";
      ok = false;
    }
    if (!ok) return false;
  }
  options = std::move(parsed);
  return true;
}

std::string usage_text() {
  return "usage: vekpaint [options] [ARGUMENT]\n"
         "       vekpaint convert IN OUT [options]   a picture to another file or slot\n"
         "       vekpaint send FILE [options]        beam a picture to the phone\n"
         "       vekpaint receive OUT [options]      take what the phone beams\n"
         "       vekpaint phone [MODEL][,OPTIONS] --pty|--tty PATH\n"
         "                                           the simulated phone on its own\n"
         "       (vekpaint COMMAND --help tells a command's options)\n"
         "\n"
         "  ARGUMENT             the program's command line; R makes the traffic\n"
         "                       recorder available on F2\n"
         "  --data DIR           data directory, the program's current directory\n"
         "                       (default: the working directory)\n"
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
         "  --version            the version of vekpaint\n"
         "\n"
         "Window keys: Ctrl+P the phone sends a picture (phone.ngg in the data\n"
         "directory, else a test picture), Ctrl+R the phone's infrared reception on.\n"
         "F11 or Alt+Enter: full screen on and off.\n"
         "Exit status: the program's; 2 bad command line or scenario; 3 the program\n"
         "had to be stopped.\n";
}

}  // namespace host
