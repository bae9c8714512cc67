#pragma once
// The simulated phone in a process of its own for the tests: `vekpaint phone
// PHONE --pty` started with its standard input on a pipe (the commands), its
// log and the pictures it stores in a directory; and the real-time program
// run against it, a send or a receive at a time, with the `send` and
// `receive` commands of the binary.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/host_test_util.h"

namespace phone_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string binary() { return std::string(VEK_BINARY_DIR) + "/vekpaint"; }

// Whether this build keeps the real-time deadlines toward the phone under a
// full load. A build with the sanitizers, or without optimisation, runs the
// program several times slower; with every core busy it is then late at
// times (and says that the machine is too busy for infrared). Such a build
// runs the same exchanges against a phone that tries again, so they still
// show that every picture arrives and take the sanitizers down every path.
inline bool deadlines_kept() { return !VEK_SANITIZED && std::string(VEK_BUILD_TYPE) != "Debug"; }

// The phone as strict as a standard station may be: one that does not try
// again where the build keeps the deadlines.
inline std::string strict_phone() { return deadlines_kept() ? "strict,slot=random,noretry" : "strict,slot=random"; }
// The bank the pictures of the exchanges come from.
inline std::string bank() { return std::string(VEK_SOURCE_DIR) + "/data/VEK.14"; }

// The NGG file of bank slot `slot` (0..17): what the phone stores, or the
// program writes, when that picture arrives exactly.
inline std::vector<std::uint8_t> slot_ngg(int slot) {
  host::PictureTarget from;
  host::PictureFile picture;
  std::string error;
  const std::string target = bank() + ":" + static_cast<char>('A' + slot % 18);
  if (!host::parse_picture_target(target, from, error) || !host::read_picture(from, std::nullopt, picture, error))
    return {};
  return host::ngg_bytes(picture.rows);
}

class Station {
 public:
  // Starts `vekpaint phone PHONE --pty`, its log in DIR/station.log and the
  // pictures it stores in DIR/saved.
  Station(const std::string& phone, const fs::path& dir, const std::vector<std::string>& extra = {}) : dir_(dir) {
    fs::create_directories(dir / "saved");
    // A station that ended must not take the test with it when it is written to.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<std::string> args{binary(),  "phone", phone, "--pty", "--log", (dir / "station.log").string(),
                                  "--save", (dir / "saved").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "station.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    // The first line of its output: the path of the pseudo terminal.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path_.push_back(c);
    close(out[0]);
  }
  ~Station() {
    command("quit");
    if (input_ >= 0) close(input_);
    if (pid_ > 0 && host_test::wait_for_exit(pid_, 5000ms) == -1) host_test::stop(pid_);
  }
  // Waits for the station to end by itself (or after `signal`, when one is
  // given): its exit status, or -1 when it went on.
  int end(std::chrono::milliseconds limit, int signal = 0) {
    if (pid_ <= 0) return -1;
    if (signal) kill(pid_, signal);
    const int status = host_test::wait_for_exit(pid_, limit);
    if (status == -1) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  bool started() const { return pid_ > 0 && path_.rfind("/dev/", 0) == 0; }
  const std::string& path() const { return path_; }
  // One line on its standard input.
  void command(const std::string& line) {
    const std::string text = line + "\n";
    if (pid_ > 0 && input_ >= 0 && write(input_, text.data(), text.size()) < 0) {
      close(input_);
      input_ = -1;
    }
  }
  std::string log() const { return host_test::read_text((dir_ / "station.log").string()); }
  std::size_t count(const std::string& text) const {
    const std::string l = log();
    std::size_t n = 0;
    for (std::size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + text.size())) ++n;
    return n;
  }
  // Waits until the log holds `text` at least `times` times.
  bool wait_for(const std::string& text, std::size_t times, std::chrono::milliseconds limit) const {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (count(text) < times) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // The pictures the phone stored, oldest first.
  std::vector<fs::path> saved() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "saved")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The phone's ways from now on; waits until it has taken them.
  bool options(const std::string& options) {
    const std::size_t before = count("options:");
    command("options " + options);
    return wait_for("options:", before + 1, 5000ms);
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::string path_;
};

// The station's log from the start of its latest exchange (a failure's story).
inline std::string latest_exchange(const Station& station) {
  const std::string l = station.log();
  std::size_t from = 0;
  for (std::size_t start = 0; start < l.size();) {
    std::size_t end = l.find('\n', start);
    if (end == std::string::npos) end = l.size();
    const std::string entry = l.substr(start, end - start);
    if (entry.rfind("event @", 0) == 0 && entry.find(" exchange ") != std::string::npos &&
        entry.find(" ended") == std::string::npos)
      from = start;
    start = end + 1;
  }
  return l.substr(from);
}

// What one exchange came to: its picture arrived exactly, else why not.
struct Outcome {
  bool delivered = false;
  std::string why;
};

// `vekpaint send BANK:SLOT --line LINE`: the phone stored exactly that picture.
inline Outcome send_slot(Station& station, const std::string& line, int slot, const fs::path& dir) {
  const std::size_t before = station.saved().size();
  const std::string target = bank() + ":" + static_cast<char>('A' + slot % 18);
  const host_test::RunResult r =
      host_test::run_to_end({binary(), "send", target, "--line", line}, (dir / "send.out").string(), dir.string());
  if (r.status != 0)
    return {false, "send ended with " + std::to_string(r.status) + ": " + r.output + "\n" + latest_exchange(station)};
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  while (station.saved().size() == before && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  const auto saved = station.saved();
  if (saved.size() != before + 1) return {false, "the phone stored " + std::to_string(saved.size() - before) + " pictures"};
  if (host_test::bytes_of(saved.back().string()) != slot_ngg(slot)) return {false, "the phone stored another picture"};
  return {true, ""};
}

// `vekpaint receive OUT --line LINE`, the phone beaming bank slot SLOT once
// the program is up: OUT holds exactly that picture.
inline Outcome receive_slot(Station& station, const std::string& line, int slot, const fs::path& dir) {
  const fs::path beam = dir / "beam.ngg", out = dir / "received.ngg";
  host_test::write_bytes(beam.string(), slot_ngg(slot));
  std::error_code ec;
  fs::remove(out, ec);
  const std::size_t opened = station.count("line opened");
  const pid_t pid = host_test::spawn({binary(), "receive", out.string(), "--line", line, "--timeout", "20"}, {},
                                     (dir / "receive.out").string(), dir.string());
  if (pid <= 0) return {false, "receive did not start"};
  // The run opens the line once to build it and again on the host's clock;
  // then the program starts and opens its port, well within a second.
  station.wait_for("line opened", opened + 2, 10000ms);
  std::this_thread::sleep_for(800ms);
  station.command("send " + beam.string());
  const int status = host_test::wait_for_exit(pid, 60000ms);
  if (status == -1) host_test::stop(pid);
  const std::string output = host_test::read_text((dir / "receive.out").string());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {false, "receive failed: " + output + "\n" + latest_exchange(station)};
  if (host_test::bytes_of(out.string()) != slot_ngg(slot)) return {false, "the program wrote another picture"};
  return {true, ""};
}

// The lines of the station's log that show a fault: protocol errors, and
// any F-timer that ran out (a phone that does not try again then gives up).
// Where the phone may try again (`lateness_counts` false), a late answer of
// the program's is no fault of its own: neither the timeouts nor the frames
// a late answer costs (one that came while the phone already sent again, and
// the phone's frame it broke off).
inline std::string complaints(const Station& station, bool lateness_counts = deadlines_kept()) {
  static constexpr const char* kLateness[] = {"F-timer", "while the phone was still sending", "frame broken off"};
  std::string found;
  const std::string l = station.log();
  std::size_t start = 0;
  while (start < l.size()) {
    std::size_t end = l.find('\n', start);
    if (end == std::string::npos) end = l.size();
    const std::string entry = l.substr(start, end - start);
    bool late = false;
    for (const char* sign : kLateness) late = late || entry.find(sign) != std::string::npos;
    const bool fault = entry.rfind("ERROR", 0) == 0 || entry.find("F-timer") != std::string::npos;
    if (fault && (lateness_counts || !late)) found += entry + "\n";
    start = end + 1;
  }
  return found;
}

}  // namespace phone_process
