// `vekpaint phone`: the station's command line, its log, the commands on
// standard input and the pictures it keeps (see cli_phone.h).
#include "host/cli/cli_phone.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/cli/cli_args.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/cli/user_files.h"
#include "host/real_time_priority.h"
#include "line/phone/phone_message.h"
#include "line/phone/phone_station.h"

namespace host {

namespace {

// volatile sig_atomic_t is a type a signal handler may set while the main loop reads it.
volatile std::sig_atomic_t g_stop = 0;

// The handler does nothing but set the flag, as little else is allowed in one; the loop in
// run_phone sees it and returns normally, so the log and the station are closed by their
// destructors.
void on_signal(int) { g_stop = 1; }

// SIGINT and SIGTERM end the run at the next step; they interrupt its wait.
void catch_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a read blocked on standard input comes back with EINTR instead of being
  // resumed.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// MODEL[,OPTIONS], ",OPTIONS" or OPTIONS alone (the 6110 then); a first
// word of digits is meant as a model.
void split_phone(const std::string& text, std::string& model, std::string& options) {
  // "8210,strict" gives model 8210 with "strict"; ",strict" gives the 6110 with "strict";
  // "strict,noretry" gives the 6110 with the whole text as options.
  const std::size_t comma = text.find(',');
  const std::string first = text.substr(0, comma);
  const std::string rest = comma == std::string::npos ? std::string() : text.substr(comma + 1);
  // An unlisted number such as 1234 thus stays a model and is not mistaken for an option of the
  // 6110.
  const bool digits = !first.empty() && first.find_first_not_of("0123456789") == std::string::npos;
  if (first.empty() || digits || line::phone_model(first)) {
    model = first.empty() ? "6110" : first;
    options = rest;
  } else {
    model = "6110";
    options = text;
  }
}

// Owns the file it opens and closes it at the end, so a Log must not be copied. Without a file the
// lines go to stderr, which is never closed here.
class Log {
 public:
  bool open(const std::string* path, std::string& error) {
    // No path is a success too: file_ stays null, and line() takes that as stderr.
    if (!path) return true;
    // Mode "w" empties a log left by an earlier run.
    file_ = std::fopen(path->c_str(), "w");
    if (!file_) error = "cannot write the log '" + *path + "': " + std::strerror(errno);
    return file_ != nullptr;
  }
  ~Log() {
    if (file_) std::fclose(file_);
  }
  void line(const std::string& text) {
    std::FILE* out = file_ ? file_ : stderr;
    std::fprintf(out, "%s\n", text.c_str());
    // Flushed at each line, so the log can be followed during the run and keeps its last lines if
    // the process is killed.
    std::fflush(out);
  }

 private:
  std::FILE* file_ = nullptr;
};

// Used for both --send and the send command. rows is assigned only when the picture was read, so a
// failure leaves it alone.
bool read_beam(const std::string& file, PictureRows& rows, std::string& error) {
  PictureTarget from;
  PictureFile picture;
  if (!parse_picture_target(file, from, error) || !read_picture(from, std::nullopt, picture, error)) return false;
  rows = picture.rows;
  return true;
}

bool beam(line::SimPhone& phone, const std::string& file, std::string& error) {
  PictureRows rows{};
  if (!read_beam(file, rows, error)) return false;
  phone.send_group_graphic(rows);
  return true;
}

// The pictures the phone stores, each into a file of its own.
class Keeper {
 public:
  // An empty dir_ stands for "keep nothing".
  explicit Keeper(const std::string* dir) : dir_(dir ? *dir : std::string()) {}
  void look(line::SimPhone& phone, Log& log) {
    const auto& messages = phone.messages();
    // seen_ counts the messages already handled, so a call after each step takes only the new
    // ones. This relies on the phone keeping its messages in order and removing none. Messages
    // without a picture are counted as well.
    for (; seen_ < messages.size(); ++seen_) {
      const line::phone::ReceivedMessage m = line::phone::decode_message(messages[seen_], phone.info().logo_layout);
      if (!m.picture || dir_.empty()) continue;
      char name[32];
      // The number goes up before the write, so a failed save uses up its number. A run starts at
      // 001; three digits are a minimum width, and number 1000 is written in full.
      std::snprintf(name, sizeof name, "phone-%03d.%s", ++saved_, m.picture->operator_logo ? "nol" : "ngg");
      const std::string path = (std::filesystem::path(dir_) / name).string();
      PictureRows rows{};
      std::copy(m.picture->rows.begin(), m.picture->rows.end(), rows.begin());
      // An operator logo goes into the format that carries its network codes, any other picture
      // into an .ngg.
      const std::vector<std::uint8_t> bytes =
          m.picture->operator_logo ? nol_bytes(rows, m.picture->mcc, m.picture->mnc) : ngg_bytes(rows);
      std::string error;
      log.line(write_new_file(path, bytes, true, error) ? "saved " + path : "not saved: " + error);
    }
  }

 private:
  std::string dir_;
  std::size_t seen_ = 0;
  int saved_ = 0;
};

// The commands on standard input, a line each.
class Commands {
 public:
  bool open() const { return open_; }
  // Reads what is there; false at "quit".
  bool take(line::PhoneStation& station, Log& log) {
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      // A result of 0 is the end of the input. It and a real error stop the watching of standard
      // input but not the phone, hence the true below; EAGAIN and EINTR only mean that there is
      // nothing to read now.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) open_ = false;
      return true;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    // A read may end anywhere in a line. If "se" is followed by "nd a.ngg" with its line feed and
    // then "qu", the send is run and "qu" waits for the next read.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string command = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Lines that follow "quit" in the same read are not run.
      if (!run(command, station, log)) return false;
    }
    // Whole lines are gone by now, so only an unfinished line is measured.
    if (pending_.size() > 4096) pending_.clear();  // no line of that length is a command
    return true;
  }

 private:
  bool run(const std::string& command, line::PhoneStation& station, Log& log) {
    const std::size_t space = command.find(' ');
    const std::string word = command.substr(0, space);
    // Only the first space separates, so a file name may contain spaces: "send my logo.ngg" sends
    // "my logo.ngg".
    const std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
    std::string error;
    if (word == "quit") return false;
    // "send" without a file falls through to the message for unknown commands. A command that
    // fails is logged and the run goes on.
    if (word == "send" && !rest.empty()) {
      if (!beam(station.phone(), rest, error)) log.line("command: " + error);
    } else if (word == "options") {
      // "options" alone hands an empty text to configure.
      if (!station.phone().configure(rest, error)) log.line("command: " + error);
    } else if (!word.empty()) {
      log.line("command: unknown \"" + command + "\" (send FILE, options OPTIONS, quit)");
    }
    return true;
  }

  bool open_ = true;
  std::string pending_;
};

}  // namespace

std::string phone_usage() {
  return "usage: vekpaint phone [MODEL][,OPTIONS] (--pty | --tty PATH) [--count N]\n"
         "                      [--log FILE] [--send FILE] [--save DIR]\n"
         "\n"
         "The simulated phone in a process of its own, its timers on the host's clock:\n"
         "the far end of a pseudo terminal for `vekpaint --line tty:PATH`, or of a\n"
         "real serial port, so that a second PC stands in for a phone.\n"
         "\n"
         "  MODEL,OPTIONS  6110 6150 8810 8210 8850 (default 6110) and the options of\n"
         "                 --line phone:MODEL,OPTIONS (strict, noretry, slot=random, ...)\n"
         "  --pty          make a pseudo terminal; its path is printed on one line\n"
         "  --tty PATH     the phone on a serial port (its speed follows the link)\n"
         "  --count N      end after N exchanges\n"
         "  --log FILE     the phone's log there instead of standard error\n"
         "  --send FILE    beam the picture in FILE (.ngg .nol .bmp .png, BANK:A) at once\n"
         "  --save DIR     keep every picture the phone stores as DIR/phone-NNN.ngg\n"
         "\n"
         "On standard input: send FILE, options OPTIONS, quit. SIGINT or SIGTERM end it.\n";
}

int run_phone(const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  const CommandSpec syntax{"phone", {"--tty", "--count", "--log", "--send", "--save"}, {"--pty"}};
  if (!parse_command_args(args, syntax, parsed, error)) return command_failure("phone", error);
  if (parsed.help) {
    std::fputs(phone_usage().c_str(), stdout);
    return 0;
  }
  if (parsed.positional.size() > 1) return command_failure("phone", "takes one MODEL[,OPTIONS] (vekpaint phone --help)");
  const std::string* tty = parsed.value("--tty");
  // The two sides are equal when both options are given or neither is; exactly one of them is
  // wanted.
  if (parsed.has("--pty") == (tty != nullptr)) return command_failure("phone", "wants --pty or --tty PATH");
  // 0 stands for no limit; --count itself cannot give it, as its range starts at 1.
  int count = 0;
  if (const std::string* text = parsed.value("--count")) {
    if (!parse_count(*text, 1, 1000000, count))
      return command_failure("phone", "--count wants 1 .. 1000000, not '" + *text + "'");
  }
  Log log;
  if (!log.open(parsed.value("--log"), error)) return command_failure("phone", error);
  const std::string* save = parsed.value("--save");
  if (save && !std::filesystem::is_directory(*save))
    return command_failure("phone", "--save wants a directory, not '" + *save + "'");

  // The picture to beam at once is read before the line is made.
  std::optional<PictureRows> first_beam;
  // A file that cannot be read ends the command with status 2 before any terminal exists or its
  // path is printed.
  if (const std::string* file = parsed.value("--send")) {
    PictureRows rows{};
    if (!read_beam(*file, rows, error)) return command_failure("phone", error);
    first_beam = rows;
  }

  line::StationSettings settings;
  if (!parsed.positional.empty()) split_phone(parsed.positional[0], settings.model, settings.options);
  if (tty) settings.tty = *tty;
  // The station keeps a reference to log through this function. log is declared before station and
  // so destroyed after it; keep that order.
  settings.log = [&log](const std::string& text) { log.line(text); };
  std::unique_ptr<line::PhoneStation> station = line::PhoneStation::open(settings, error);
  if (!station) return command_failure("phone", error);
  if (first_beam) station->phone().send_group_graphic(*first_beam);

  // The station keeps a phone's times toward the program: it runs before
  // ordinary programs where it may.
  ask_for_real_time_priority();
  std::printf("%s\n", station->path().c_str());
  // Output to a pipe is buffered, so without the flush a program waiting for the path would not
  // get it while the phone runs. Log lines never go to stdout, which carries this one line alone.
  std::fflush(stdout);
  catch_signals();

  Keeper keeper(save);
  Commands commands;
  std::array<pollfd, 1> input{{{STDIN_FILENO, POLLIN, 0}}};
  while (!g_stop) {
    // Once the input has ended the span is empty. A closed pipe left in the poll would report at
    // once every time, and the loop would spin instead of waiting.
    const std::size_t watched = commands.open() ? 1 : 0;
    // g_stop is looked at between steps. A failed step ends the run with 1, distinct from the 2 of
    // a bad command line.
    if (!station->step(100 * pc::kMillisecond, std::span<pollfd>(input.data(), watched))) return 1;
    // Comes before both breaks below, so pictures stored in the last step are saved even when
    // "quit" or the count ends the run.
    keeper.look(station->phone(), log);
    // A closed pipe may report POLLHUP without POLLIN; take then reads the end of the input and
    // stops the watching.
    if (watched && (input[0].revents & (POLLIN | POLLHUP)) && !commands.take(*station, log)) break;
    // The phone must also be idle, so reaching the count does not cut off something it is still
    // doing.
    if (count > 0 && station->exchanges_done() >= count && station->phone().idle()) break;
  }
  return 0;
}

}  // namespace host
