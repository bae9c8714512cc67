// The program runs in a data directory of its own, made for the run: a bank
// whose slot A holds the picture to send, and the user's VEK.DAT (or one
// with the network code asked for). The keys a user would press go into the
// PC's keyboard buffer: L and A load the picture, G or O sends it. A watch
// on the machine's timeline follows the progress bar and the status line,
// and presses ESC once the exchange has ended, so the program ends as a user
// ends it.
#include "host/cli/cli_transfer.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/app_state.h"
#include "base/constants.h"
#include "editor/picture.h"
#include "files/bank.h"
#include "host/cli/cli_args.h"
#include "host/cli/data_dir_files.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/cli/user_files.h"
#include "host/key_names.h"
#include "host/stop_signals.h"

namespace host {
namespace fs = std::filesystem;

namespace {

constexpr pc::Nanos kKeysAt = pc::kSecond;       // the program is in its main loop by then
constexpr pc::Nanos kPhoneSendsAt = pc::kSecond;  // the simulated phone beams in a receive
constexpr pc::Nanos kPollInterval = 50 * pc::kMillisecond;
constexpr pc::Nanos kSendLimit = 60 * pc::kSecond;  // a send that never ends
constexpr int kDefaultReceiveSeconds = 60;
constexpr int kMaxReceiveSeconds = 3000;
constexpr int kEndPresses = 5;

// Text rows of the editor screen (0-based): the progress bar, the status line.
constexpr int kProgressRow = 22;
constexpr int kStatusRow = 23;
constexpr char kNetworkCodeFile[] = "VEK.DAT";

// A directory for one run, removed with everything in it afterwards. Stop
// signals are caught from here on: one that comes ends the run through the
// program's shut-down, and the directory still goes.
class RunDirectory {
 public:
  RunDirectory() {
    catch_stop_signals();
    std::string pattern = (fs::temp_directory_path() / "vekpaint-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunDirectory() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string trim(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// VEK.DAT of the data directory `data`, "" when there is none.
fs::path user_network_code_file(const fs::path& data) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data, ec)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == kNetworkCodeFile && entry.is_regular_file(ec)) return entry.path();
  }
  return {};
}

// The run's data directory: VEK.14 with `slot_a` in slot A, and VEK.DAT
// with `code` (or the user's own from `data` copied).
bool fill_run_directory(const RunDirectory& dir, const PictureRows& slot_a, const std::optional<NetworkCode>& code,
                        const fs::path& data, std::string& error) {
  if (dir.path().empty()) {
    error = "cannot make a directory for the run";
    return false;
  }
  std::vector<std::uint8_t> bank(static_cast<std::size_t>(BANK_SLOTS) * SLOT_SIZE, 0);
  std::copy(slot_a.begin(), slot_a.end(), bank.begin());
  if (!write_new_file((dir.path() / "VEK.14").string(), bank, true, error)) return false;
  if (code) {
    const auto word = [](int v) { return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)}; };
    const auto mcc = word(code->mcc), mnc = word(code->mnc);
    return write_new_file((dir.path() / kNetworkCodeFile).string(), {mcc[0], mcc[1], mnc[0], mnc[1]}, true, error);
  }
  // The user's own, as its bytes: the copy is the program's to open as it
  // opens its files, whatever the original's permissions.
  std::vector<std::uint8_t> own;
  std::string why;
  if (const fs::path path = user_network_code_file(data); !path.empty() && read_whole_file(path.string(), 64, own, why))
    return write_new_file((dir.path() / kNetworkCodeFile).string(), own, true, error);
  return true;
}

// The simulated phone's picture as the data directory `data` holds it: the
// lookup is made from inside that directory, as the program makes it.
PhonePicture phone_picture_in(const fs::path& data) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec || data.empty() || data == ".") return phone_picture();
  fs::current_path(data, ec);
  if (ec) return PhonePicture{builtin_test_picture(), "a test picture", {}};
  PhonePicture picture = phone_picture();
  fs::current_path(here, ec);
  return picture;
}

// Follows one exchange on the machine's timeline.
class ExchangeWatch {
 public:
  enum class Kind { Send, Receive };
  ExchangeWatch(pc::Machine& machine, Kind kind, pc::Nanos limit) : machine_(machine), kind_(kind), limit_(limit) {}

  void start(std::vector<std::uint16_t> keys) {
    machine_.scheduler.at(kKeysAt, [this, keys] {
      for (std::uint16_t key : keys) machine_.keyboard.push(key);
      machine_.activity();
      poll();
    });
  }

  bool ended() const { return ended_; }
  bool succeeded() const { return succeeded_; }
  const std::string& failure() const { return failure_; }

 private:
  std::string status_line() const { return trim(machine_.vga.text_row(kStatusRow)); }

  void poll() {
    if (ended_) return;
    const pc::Nanos now = machine_.clock.now();
    if (kind_ == Kind::Send) {
      if (machine_.vga.text_row(kProgressRow).rfind("100%", 0) == 0) reached_end_ = true;
      if (app.initiator_active != 0) started_ = true;
      if (started_ && app.initiator_active == 0) {
        const std::string status = status_line();
        return finish(reached_end_ && status != trim(LINK_FAIL_TEXT), status.empty() ? "the send ended early" : status);
      }
      if (now > kKeysAt + limit_) return finish(false, started_ ? "the send did not end" : "the send did not start");
    } else {
      if (app.content_kind != CONTENT_NONE) return finish(true, "");
      if (const std::string status = status_line(); status == trim(LINK_FAIL_TEXT)) return finish(false, status);
      if (now > kKeysAt + limit_)
        return finish(false, "nothing was received within " + std::to_string(limit_ / pc::kSecond) + " seconds");
    }
    machine_.scheduler.at(now + kPollInterval, [this] { poll(); });
  }

  void finish(bool success, const std::string& why) {
    ended_ = true;
    succeeded_ = success;
    failure_ = success ? "" : why;
    // ESC ends the program; pressed again in case a screen of its own was up.
    const pc::Nanos now = machine_.clock.now();
    for (int i = 0; i < kEndPresses; ++i)
      machine_.scheduler.at(now + i * pc::kSecond, [this] {
        machine_.keyboard.push(KEY_ESC);
        machine_.activity();
      });
  }

  pc::Machine& machine_;
  Kind kind_;
  pc::Nanos limit_;
  bool started_ = false, reached_end_ = false, ended_ = false, succeeded_ = false;
  std::string failure_;
};

// Runs the program headless in `dir` on `line_desc`; the watch is made and
// started when the machine stands. `where` becomes where the line leads
// ("to the simulated Nokia 6110", "through /dev/ttyUSB0 (Tekram IR-210B)",
// "over --line peer:PATH"). Returns
// false (with the reason) when the run could not be made or the program had
// to be stopped.
bool run_exchange(const fs::path& dir, const std::string& line_desc, EntryFunction entry,
                  const LineFactory& make_line, const std::function<void(pc::Machine&, line::Line*)>& prepare,
                  std::string& where, std::string& error) {
  // The program's start-up banner stays on its own screen.
  const auto quiet = [&prepare, &where, &line_desc](pc::Machine& machine, line::Line* line) {
    machine.config.echo_text_mode = false;
    const std::string described = line ? line->describe() : std::string();
    if (described.rfind("simulated ", 0) == 0) {
      where = "to the " + described;
    } else {
      where = described.empty() ? "over --line " + line_desc : "through " + described;
    }
    prepare(machine, line);
  };
  Options options;
  options.headless = true;
  options.data_dir = dir.string();
  options.line = line_desc;
  const int status = run_observed(options, entry, make_line, quiet);
  if (status != 0) {
    error = status == EXIT_HALTED ? "the program had to be stopped" : "the run could not be started";
    return false;
  }
  return true;
}

// The text of a card, note or print job: where its text starts in the
// content, up to the first zero byte.
std::string received_text() {
  const std::size_t from = app.content_kind == CONTENT_PRINT_DATA ? 0 : 5;
  std::string text;
  for (std::size_t i = from; i < app.content_buffer.size() && app.content_buffer[i] != 0; ++i)
    text.push_back(static_cast<char>(app.content_buffer[i]));
  return text;
}

const char* content_name(std::uint16_t kind) {
  switch (kind) {
    case CONTENT_GROUP_GRAPHIC: return "a group graphic";
    case CONTENT_NAME_CARD: return "a business card";
    case CONTENT_CALENDAR: return "a calendar note";
    default: return "a print job";
  }
}

// "466-92", "262-01": the code as the program shows it.
std::string network_text(int mcc, int mnc) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d-%02d", mcc, mnc);
  return text;
}

bool is_text_name(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".txt";
}

}  // namespace

std::string send_usage() {
  return "usage: vekpaint send FILE [--as group|operator] [--network MCC-MNC] [--at X,Y]\n"
         "                         [--line DEVICE]\n"
         "\n"
         "  FILE                 the picture: .ngg .nol .bmp .png or a bank slot BANK:A\n"
         "  --as group|operator  send it as a caller group graphic (the G key) or an\n"
         "                       operator logo (the O key); default: operator for a\n"
         "                       .nol, else group\n"
         "  --network MCC-MNC    the operator logo's network (default: that of a .nol,\n"
         "                       else VEK.DAT in the data directory, else the\n"
         "                       program's own); not for a group graphic\n"
         "  --at X,Y             the 72x14 region of a larger BMP or PNG\n"
         "  --line DEVICE        as for vekpaint (default phone:6110, the simulated phone)\n"
         "  --data DIR           the data directory (default: the working directory)\n"
         "\n"
         "On success it says what went where.\n"
         "Exit status: 0 the phone took it, 1 the exchange failed (the status line's\n"
         "text on stderr), 2 bad command line or FILE.\n";
}

std::string receive_usage() {
  return "usage: vekpaint receive OUT [--timeout S] [--line DEVICE] [--network MCC-MNC]\n"
         "                            [--force]\n"
         "\n"
         "  OUT                  where a group graphic goes: .ngg .nol .bmp .png or a\n"
         "                       bank slot BANK:A (a missing bank is made); a business\n"
         "                       card, calendar note or print job goes to OUT as text\n"
         "                       when it ends in .txt, else beside it with .txt for\n"
         "                       its extension; both are checked before the wait\n"
         "  --timeout S          how long to wait, seconds (default 60)\n"
         "  --line DEVICE        as for vekpaint (default phone:6110, the simulated\n"
         "                       phone, which beams phone.ngg from the data\n"
         "                       directory or a test picture)\n"
         "  --data DIR           the data directory (default: the working directory)\n"
         "  --network MCC-MNC    the network written into a .nol\n"
         "  --force              replace an existing OUT\n"
         "\n"
         "Exit status: 0 received and written, 1 nothing came or the exchange failed\n"
         "(the reason on stderr), 2 bad command line or OUT cannot be written.\n";
}

int run_send(const std::vector<std::string>& args, EntryFunction entry, const LineFactory& make_line) {
  CommandArgs parsed;
  std::string error;
  const CommandSpec syntax{"send", {"--as", "--network", "--line", "--at"}, {}};
  if (!parse_command_args(args, syntax, parsed, error)) return command_failure("send", error);
  if (parsed.help) {
    std::fputs(send_usage().c_str(), stdout);
    return 0;
  }
  if (parsed.positional.size() != 1) return command_failure("send", "wants one FILE (vekpaint send --help)");

  std::optional<Point> at;
  if (const std::string* text = parsed.value("--at")) {
    Point point;
    if (!parse_point(*text, point)) return command_failure("send", "--at wants X,Y (0 or more), not '" + *text + "'");
    at = point;
  }
  std::optional<NetworkCode> network;
  if (const std::string* text = parsed.value("--network")) {
    NetworkCode code;
    if (!parse_network_code(*text, code))
      return command_failure("send", "--network wants MCC-MNC (0..999, 0..99), not '" + *text + "'");
    network = code;
  }
  PictureTarget from;
  if (!parse_picture_target(parsed.positional[0], from, error)) return command_failure("send", error);
  bool operator_logo = from.format == PictureFormat::Nol;
  if (const std::string* as = parsed.value("--as")) {
    if (*as != "group" && *as != "operator")
      return command_failure("send", "--as wants group or operator, not '" + *as + "'");
    operator_logo = *as == "operator";
  }
  if (network && !operator_logo)
    return command_failure("send", "--network is for an operator logo (a .nol, or --as operator)");
  PictureFile picture;
  if (!read_picture(from, at, picture, error)) return command_failure("send", error);
  if (!network && operator_logo) network = picture.code;

  fs::path data;
  if (!command_data_directory(parsed, data, error)) return command_failure("send", error);
  RunDirectory dir;
  if (!fill_run_directory(dir, picture.rows, network, data, error)) return command_failure("send", error);
  const std::string* line_desc = parsed.value("--line");
  std::unique_ptr<ExchangeWatch> watch;
  const auto prepare = [&](pc::Machine& machine, line::Line*) {
    watch = std::make_unique<ExchangeWatch>(machine, ExchangeWatch::Kind::Send, kSendLimit);
    // L and A load slot A (into the clear picture of a fresh start), G or O sends.
    std::vector<std::uint16_t> keys;
    for (char c : {'L', 'A', operator_logo ? 'O' : 'G'}) keys.push_back(*key_word_for_char(c));
    watch->start(keys);
  };
  std::string where;
  if (!run_exchange(dir.path(), line_desc ? *line_desc : Options{}.line, entry, make_line, prepare, where, error))
    return command_failure("send", error);
  if (!watch || !watch->ended()) return command_failure("send", "the program ended before the exchange did");
  if (!watch->succeeded()) {
    std::fprintf(stderr, "vekpaint send: %s\n", watch->failure().c_str());
    return EXIT_TRANSFER_FAILED;
  }
  // The code the program sent: the one asked for, else what VEK.DAT gave it.
  const std::string what = operator_logo ? "operator logo for network " + network_text(app.mcc, app.mnc) : "group graphic";
  std::printf("sent %s %s\n", what.c_str(), where.c_str());
  return EXIT_TRANSFER_DONE;
}

int run_receive(const std::vector<std::string>& args, EntryFunction entry, const LineFactory& make_line,
                const PhoneAction& phone_action) {
  CommandArgs parsed;
  std::string error;
  const CommandSpec syntax{"receive", {"--timeout", "--line", "--network"}, {"--force"}};
  if (!parse_command_args(args, syntax, parsed, error)) return command_failure("receive", error);
  if (parsed.help) {
    std::fputs(receive_usage().c_str(), stdout);
    return 0;
  }
  if (parsed.positional.size() != 1) return command_failure("receive", "wants one OUT (vekpaint receive --help)");
  int seconds = kDefaultReceiveSeconds;
  if (const std::string* text = parsed.value("--timeout")) {
    if (!parse_count(*text, 1, kMaxReceiveSeconds, seconds))
      return command_failure("receive", "--timeout wants 1 .. " + std::to_string(kMaxReceiveSeconds) +
                                            " seconds, not '" + *text + "'");
  }
  WriteSettings settings;
  settings.force = parsed.has("--force");
  if (const std::string* text = parsed.value("--network")) {
    NetworkCode code;
    if (!parse_network_code(*text, code))
      return command_failure("receive", "--network wants MCC-MNC (0..999, 0..99), not '" + *text + "'");
    settings.network = code;
  }

  const std::string& out_name = parsed.positional[0];
  const bool text_out = is_text_name(out_name);
  PictureTarget to;
  if (!text_out && !parse_picture_target(out_name, to, error)) return command_failure("receive", error);
  if (settings.network && (text_out || to.format != PictureFormat::Nol))
    return command_failure("receive", "--network is for a .nol written");
  // Everything the write can meet is checked before the wait, as the write
  // will meet it, so a phone is never told that a picture arrived that is
  // then not written: OUT, and the text file beside it a card, note or print
  // job goes to.
  const std::string text_name = text_out ? out_name : fs::path(out_name).replace_extension(".txt").string();
  if (!text_out && !check_picture_target(to, settings.force, error)) return command_failure("receive", error);
  if (!check_new_file(text_name, settings.force, error)) {
    if (!text_out) error += "; a card, note or print job received goes there";
    return command_failure("receive", error);
  }

  // The simulated phone's picture is looked for before the run changes into
  // its own directory; what is wrong with it is said once the line is known
  // to have that phone.
  fs::path data;
  if (!command_data_directory(parsed, data, error)) return command_failure("receive", error);
  PhoneAction action = phone_action;
  std::string phone_picture_fault;
  if (!action) {
    const PhonePicture picture = phone_picture_in(data);
    phone_picture_fault = picture.refusal;
    action = [rows = picture.rows](line::PhoneControl& phone) { phone.send_group_graphic(rows); };
  }

  RunDirectory dir;
  if (!fill_run_directory(dir, PictureRows{}, std::nullopt, data, error)) return command_failure("receive", error);
  const std::string* line_desc = parsed.value("--line");
  std::unique_ptr<ExchangeWatch> watch;
  const auto prepare = [&](pc::Machine& machine, line::Line* line) {
    watch = std::make_unique<ExchangeWatch>(machine, ExchangeWatch::Kind::Receive, seconds * pc::kSecond);
    watch->start({});
    if (line::PhoneControl* phone = line ? line->phone() : nullptr) {
      if (!phone_picture_fault.empty())
        std::fprintf(stderr, "vekpaint receive: %s; the phone sends a test picture\n", phone_picture_fault.c_str());
      machine.scheduler.at(kPhoneSendsAt, [phone, action] { action(*phone); });
    }
  };
  std::string where;
  if (!run_exchange(dir.path(), line_desc ? *line_desc : Options{}.line, entry, make_line, prepare, where, error))
    return command_failure("receive", error);
  if (!watch || !watch->ended()) return command_failure("receive", "the program ended before the exchange did");
  if (!watch->succeeded()) {
    std::fprintf(stderr, "vekpaint receive: %s\n", watch->failure().c_str());
    return EXIT_TRANSFER_FAILED;
  }

  const std::uint16_t kind = app.content_kind;
  std::string written;
  if (kind == CONTENT_GROUP_GRAPHIC) {
    if (text_out) {
      std::fprintf(stderr, "vekpaint receive: a group graphic came, and '%s' names a text file\n", out_name.c_str());
      return EXIT_TRANSFER_FAILED;
    }
    PictureFile picture;
    picture_to_rows(picture.rows);
    picture.code = NetworkCode{app.mcc, app.mnc};
    if (!network_code_in_range(app.mcc, app.mnc)) picture.code.reset();
    if (!write_picture(to, picture, settings, error)) return command_failure("receive", error);
    written = out_name;
  } else {
    written = text_name;
    const std::string text = received_text();
    if (!write_new_file(written, std::vector<std::uint8_t>(text.begin(), text.end()), settings.force, error))
      return command_failure("receive", error);
  }
  std::printf("received %s, written to %s\n", content_name(kind), written.c_str());
  return EXIT_TRANSFER_DONE;
}

}  // namespace host
