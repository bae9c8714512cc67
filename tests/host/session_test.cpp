// Headless runs: a scenario drives test programs in virtual time; what they
// see and when, the closing ESC presses, snapshots, phone actions, failures.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "host/cli/picture_files.h"
#include "host/session.h"
#include "host_test_util.h"
#include "pc/machine.h"
#include "pc/pc_test_support.h"

namespace host {
namespace {

using pc::kMillisecond;
using pc::kSecond;

// ---- test programs ----------------------------------------------------------

struct SeenKey {
  // Machine time just after the key was read, so it includes what the read itself cost.
  pc::Nanos at;
  std::uint16_t word;
};

struct SeenMouse {
  pc::Nanos at;
  // In `buttons`, bit 0 (1) is the left button and bit 1 (2) the right one.
  std::uint16_t buttons, x, y;
};

// What the test programs record, and how many ESC presses end them (0: none).
struct Record {
  // Stays false when a run is refused before its program starts, which is what the tests of bad
  // input look for.
  bool called = false;
  std::vector<std::string> argv;
  std::filesystem::path cwd;
  pc::TimeMode mode = pc::TimeMode::Virtual;
  pc::DateTime start{};
  std::vector<SeenKey> keys;
  std::vector<SeenMouse> mouse;
  int escapes_to_end = 1;
};
// Global because the test programs are plain functions that get only argc and argv. SetUp empties
// it for each test, and a test that records a second run has to empty it again itself.
Record g;

// The time of the current machine's clock, not the host's. It is for code that runs while a
// machine is current: the test programs and the fake phone's notes.
pc::Nanos now() { return pc::Machine::current().clock.now(); }

void note_start(int argc, char** argv) {
  g.called = true;
  for (int i = 0; i < argc; ++i) g.argv.emplace_back(argv[i]);
  // As for any C main, the argument list has to end with a null pointer after its last argument.
  EXPECT_EQ(argv[argc], nullptr);
  // Taken while the program runs, since the run may have entered the data directory and will have
  // left it again by the time the test looks.
  g.cwd = std::filesystem::current_path();
  g.mode = pc::Machine::current().clock.mode();
  g.start = pc::Machine::current().clock.datetime();
}

// Takes keys (and watches the mouse) until the wanted number of ESC presses.
int key_and_mouse_recorder(int argc, char** argv) {
  note_start(argc, argv);
  int escapes = 0;
  // The start values match no position or button state used here, so the first reading counts as a
  // change and is recorded.
  SeenMouse last{0, 0xFFFF, 0xFFFF, 0xFFFF};
  for (;;) {
    // Function 3 of the mouse interrupt reads the state: buttons come back in bx, the position in
    // cx and dx.
    std::uint16_t ax = 3, bx = 0, cx = 0, dx = 0;
    pc::int33(ax, bx, cx, dx);
    // Only changes are recorded. Events that take effect between two readings therefore show up as
    // one entry, which is why a move and a press at the same time are seen together.
    if (bx != last.buttons || cx != last.x || dx != last.y) {
      last = {now(), bx, cx, dx};
      g.mouse.push_back(last);
    }
    // Reading only when a key is ready lets the loop go on watching the mouse between keys.
    if (!pc::bios_key_ready()) continue;
    std::uint16_t word = pc::bios_read_key();
    g.keys.push_back({now(), word});
    // The count is at least 1 whenever it is compared, so an escapes_to_end of 0 is never reached
    // and the program runs on. The status 7 lets a test see that the run returned the program's
    // own status.
    if (word == 0x011B && ++escapes == g.escapes_to_end) return 7;
  }
}

// A red pixel at (10, 20) in mode 0x13, then keys as above.
int painter(int argc, char** argv) {
  // The mode has to be set before the pixel is written, so that the pixel lands on the 320x200
  // screen. Colour 4 is red in that mode's palette.
  pc::bios_set_mode(0x13);
  pc::bios_write_pixel(10, 20, 4);
  return key_and_mouse_recorder(argc, argv);
}

// Notes how it was started and ends at once.
int quick(int argc, char** argv) {
  note_start(argc, argv);
  // A status different from the recorder's 7, so that a test can tell which program ended.
  return 5;
}

// ---- a phone that writes down what it is told -------------------------------

struct PhoneCall {
  pc::Nanos at;
  std::string what;
};

// Turns each command into a line of text with its machine time, so that a test can compare the
// calls in order with a table. What the phone gives back, its picture and its log, is set by the
// test before the run.
class FakePhone : public line::PhoneControl {
 public:
  std::string model() const override { return "8210"; }
  void reception(bool on) override { note(on ? "receive" : "off"); }
  void send_group_graphic(const std::array<std::uint8_t, 126>& rows) override {
    // The picture is kept apart because the note holds only the kind of message.
    sent = rows;
    note("group-graphic");
  }
  void send_name_card(const std::string& text) override { note("name-card " + text); }
  void send_name_card_ui(const std::string& text) override { note("name-card-ui " + text); }
  void send_calendar(const std::string& text) override { note("calendar " + text); }
  void send_print(const std::string& text) override { note("print " + text); }
  std::optional<line::PhonePicture> last_picture() const override { return picture; }
  std::vector<std::string> log() const override { return log_lines; }
  std::vector<std::string> errors() const override { return {}; }

  void note(const std::string& what) { calls.push_back({now(), what}); }
  std::vector<PhoneCall> calls;
  std::array<std::uint8_t, 126> sent{};
  // Left empty, it stands for a phone that has received nothing, and `phone save` then fails.
  std::optional<line::PhonePicture> picture;
  std::vector<std::string> log_lines;
};

class FakeLine : public line::Line {
 public:
  // The phone is only borrowed. It belongs to the fixture, so the test can still look at it after
  // the line is gone.
  FakeLine(FakePhone* phone, bool real) : phone_(phone), real_(real) {}
  line::PhoneControl* phone() override { return phone_; }
  bool needs_real_time() const override { return real_; }

 private:
  FakePhone* phone_;
  bool real_;
};

// ---- the fixture ------------------------------------------------------------

class HeadlessRun : public ::testing::Test {
 protected:
  // With the line set to `none`, a test needs a line factory only when it asks for another line.
  void SetUp() override {
    g = Record{};
    options.headless = true;
    options.line = "none";
  }

  // Writes the scenario to s.txt in the scratch directory and runs `entry`
  // from there.
  int run_script(const std::string& script, EntryFunction entry, const LineFactory& lines = {}) {
    // Written by its full path before the directory changes. The run is then given the bare name,
    // so messages begin with `s.txt` and relative paths in the script start from the scratch
    // directory.
    host_test::write_text(dir.file("s.txt"), script);
    host_test::InDirectory here(dir.path());
    options.script = "s.txt";
    int status = run_headless(options, entry, lines);
    // Read while `here` is still in force, so it shows whether run_headless itself came back from
    // the data directory.
    cwd_after = std::filesystem::current_path();
    return status;
  }

  // Makes a factory that notes the line description it was given and hands out a line to the
  // fixture's phone. The description `bad` plays a line that cannot be opened: a null pointer with
  // the reason in `error`. The factory refers to the fixture and must not outlive it.
  LineFactory fake_phone_line(bool real = false) {
    return [this, real](pc::Machine&, const std::string& desc, std::string& error)
               -> std::unique_ptr<line::Line> {
      factory_spec = desc;
      if (desc == "bad") {
        error = "no such line";
        return nullptr;
      }
      return std::make_unique<FakeLine>(&phone, real);
    };
  }

  host_test::ScratchDir dir;
  Options options;
  FakePhone phone;
  std::string factory_spec;
  std::filesystem::path cwd_after;
};

// Machine times are exact in virtual time up to what the program's own calls
// cost on the way.
constexpr pc::Nanos kSlack = kMillisecond;

// The times add up along the script: G and a at 500 ms, ! at 550 ms, and 50 ms more for the typed
// !, so the wait begins at 600 ms and F1 comes at 1600 ms. 0x1234 is no named key; it shows that a
// raw word reaches the program unchanged.
TEST_F(HeadlessRun, KeysAndTypedTextArriveAtTheirScriptTimes) {
  int status = run_script("wait 0.5\nkey G\ntype a!\nwait 1\nkey F1\nkey 0x1234\n",
                          key_and_mouse_recorder);
  EXPECT_EQ(status, 7);
  const SeenKey want[] = {
      {500 * kMillisecond, 0x2247},  {500 * kMillisecond, 0x1E61}, {550 * kMillisecond, 0x0221},
      {1600 * kMillisecond, 0x3B00}, {1600 * kMillisecond, 0x1234},
      {2600 * kMillisecond, 0x011B},  // the script is used up: ESC a second later
  };
  ASSERT_EQ(g.keys.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(g.keys[i].word, want[i].word) << i;
    // A key must not be seen before its script time, and at most kSlack after it.
    EXPECT_GE(g.keys[i].at, want[i].at) << i;
    EXPECT_LT(g.keys[i].at, want[i].at + kSlack) << i;
  }
  EXPECT_EQ(g.mode, pc::TimeMode::Virtual);
}

// The click comes at 100 ms and is released at 150 ms, so the right button goes down at 250 ms and
// up at 350 ms. The last `mouse` follows the release without a wait, and the program sees both in
// one reading.
TEST_F(HeadlessRun, MouseMovesPressesAndClicks) {
  int status = run_script(
      "mouse 100 50\nwait 0.1\nclick 200 60\nwait 0.1\npress right\nwait 0.1\nrelease right\n"
      "mouse 639 199\n",
      key_and_mouse_recorder);
  EXPECT_EQ(status, 7);
  const SeenMouse want[] = {
      {0, 0, 100, 50},
      {100 * kMillisecond, 1, 200, 60},  // moved and pressed at once
      {150 * kMillisecond, 0, 200, 60},  // released 50 ms later
      {250 * kMillisecond, 2, 200, 60},
      {350 * kMillisecond, 0, 639, 199},  // released and moved at once
  };
  // Must hold before the subtraction below, which would wrap around if fewer readings had been
  // recorded.
  ASSERT_GE(g.mouse.size(), std::size(want));
  // The first reading may come before the first move (at time 0).
  std::size_t first = g.mouse.size() - std::size(want);
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const SeenMouse& seen = g.mouse[first + i];
    EXPECT_EQ(seen.buttons, want[i].buttons) << i;
    EXPECT_EQ(seen.x, want[i].x) << i;
    EXPECT_EQ(seen.y, want[i].y) << i;
    EXPECT_GE(seen.at, want[i].at) << i;
    EXPECT_LT(seen.at, want[i].at + kSlack) << i;
  }
}

// The script ends at 2 s, and the presses follow at 3, 4 and 5 s. The program ends at the third,
// so no further press is recorded.
TEST_F(HeadlessRun, AfterTheScriptEscIsPressedEverySecondUntilTheProgramEnds) {
  g.escapes_to_end = 3;
  EXPECT_EQ(run_script("wait 2\n", key_and_mouse_recorder), 7);
  ASSERT_EQ(g.keys.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.keys[static_cast<std::size_t>(i)].word, 0x011B);
    EXPECT_GE(g.keys[static_cast<std::size_t>(i)].at, (3 + i) * kSecond);
    EXPECT_LT(g.keys[static_cast<std::size_t>(i)].at, (3 + i) * kSecond + kSlack);
  }
}

// The recorder never returns here, so the run has to break it off and report EXIT_HALTED instead
// of a status from the program. The script ends at 1 s and the five presses come at 2 to 6 s,
// hence the 6 s for the last key.
TEST_F(HeadlessRun, AProgramThatWillNotEndIsStoppedWithAFailure) {
  g.escapes_to_end = 0;  // ignores ESC
  testing::internal::CaptureStderr();
  int status = run_script("wait 1\n", key_and_mouse_recorder);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_HALTED);
  EXPECT_NE(err.find("the program did not end after the scenario and 5 presses of ESC"),
            std::string::npos)
      << err;
  ASSERT_EQ(g.keys.size(), 5u);
  EXPECT_GE(g.keys.back().at, 6 * kSecond);
}

TEST_F(HeadlessRun, SnapshotWritesTheScreenAsPngBesideTheScript) {
  std::filesystem::create_directory(dir.path() / "data");
  options.data_dir = "data";
  EXPECT_EQ(run_script("wait 0.2\nsnapshot shot.png\n", painter), 7);
  // The program ran in the data directory; the snapshot path is relative to
  // where vekpaint was started.
  EXPECT_EQ(g.cwd, std::filesystem::canonical(dir.path() / "data"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "shot.png"));
  EXPECT_EQ(cwd_after, std::filesystem::canonical(dir.path()));  // and back afterwards

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("shot.png").c_str()));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  // The format has to be chosen before the buffer is sized, because PNG_IMAGE_SIZE depends on it:
  // three bytes a pixel here, 192000 for the whole screen.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  // A new VGA in the same mode supplies the expected colours, so the test does not depend on fixed
  // RGB values.
  pc::Vga vga;
  vga.set_mode(0x13);
  const pc::Rgb red = vga.palette(4), black = vga.palette(0);
  // The pixel at (10, 20) is number 20 * 320 + 10 = 6410, which puts its red byte at 19230. Three
  // bytes further on is the pixel to its right, which the painter left black.
  const std::size_t at = (20 * 320 + 10) * 3;
  EXPECT_EQ(pixels[at], red.r);
  EXPECT_EQ(pixels[at + 1], red.g);
  EXPECT_EQ(pixels[at + 2], red.b);
  EXPECT_EQ(pixels[at + 3], black.r);
}

TEST_F(HeadlessRun, TheProgramGetsADosCommandLineAndTheClockStart) {
  options.arguments = {"R", "more"};
  EXPECT_EQ(run_script("start 2003-04-05 06:07:08\n", quick), 5);
  // The first argument is the fixed DOS program name, and those from the options follow in order.
  EXPECT_EQ(g.argv, (std::vector<std::string>{"VEKPAINT.EXE", "R", "more"}));
  EXPECT_EQ(g.start.year, 2003);
  EXPECT_EQ(g.start.month, 4);
  EXPECT_EQ(g.start.day, 5);
  EXPECT_EQ(g.start.hour, 6);
  EXPECT_EQ(g.start.minute, 7);
  EXPECT_EQ(g.start.second, 8);

  // --start wins over the script's start.
  g = Record{};
  options.start = pc::DateTime{2010, 1, 2, 3, 4, 5};
  EXPECT_EQ(run_script("start 2003-04-05 06:07:08\n", quick), 5);
  EXPECT_EQ(g.start.year, 2010);
  EXPECT_EQ(g.start.second, 5);
}

// Several refused runs share one fixture: options changed for one case stay for the next. The
// record is not emptied between them, since no program may have started in any.
TEST_F(HeadlessRun, ABadScenarioStopsBeforeTheProgramRuns) {
  testing::internal::CaptureStderr();
  int status = run_script("wait 1\njump 3\n", quick);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_FALSE(g.called);
  EXPECT_NE(err.find("s.txt:2: unknown command 'jump'"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  status = run_script("phone receive\n", quick);  // --line none: no phone
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_FALSE(g.called);
  EXPECT_NE(err.find("s.txt:1: phone commands need the simulated phone"), std::string::npos) << err;

  options.data_dir = "no-such-dir";
  testing::internal::CaptureStderr();
  status = run_script("wait 1\n", quick);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_FALSE(g.called);
  EXPECT_NE(err.find("cannot enter the data directory 'no-such-dir'"), std::string::npos) << err;
  // Otherwise the cases below would fail on the missing directory before they reached what they
  // test.
  options.data_dir.clear();

  // A directory for a scenario, and a picture for the phone that is a fifo.
  std::filesystem::create_directory(dir.path() / "scenes");
  {
    host_test::InDirectory here(dir.path());
    // Calls run_headless directly because run_script would set the scenario's name back to s.txt.
    options.script = "scenes";
    testing::internal::CaptureStderr();
    status = run_headless(options, quick, {});
    err = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_FALSE(g.called);
  EXPECT_EQ(err, "vekpaint: the scenario 'scenes' is a directory\n");
  // Opening a fifo for reading normally waits until a writer opens it too, so the run has to
  // refuse the picture without such a wait.
  ASSERT_EQ(::mkfifo(dir.file("fifo.ngg").c_str(), 0600), 0);
  options.line = "phone";
  pc_test::FifoOpenedLater writer(dir.file("fifo.ngg"), O_WRONLY);
  testing::internal::CaptureStderr();
  status = run_script("phone send group-graphic fifo.ngg\n", quick, fake_phone_line());
  err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(writer.came()) << "the scenario waited for a writer of its picture";
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_FALSE(g.called);
  EXPECT_EQ(err, "vekpaint: s.txt:1: '" + dir.file("fifo.ngg") + "' is not a regular file\n");
}

// Follows the phone commands both ways: what the script sends arrives at the phone in order and at
// its script time, and what the phone holds ends up in files. All five sends come at 500 ms
// because they take no script time, and `phone off` follows the wait at 1500 ms.
TEST_F(HeadlessRun, PhoneCommandsReachThePhoneAndItsPictureIsSaved) {
  PictureRows picture{};
  set_picture_pixel(picture, 3, 4, true);
  std::string error;
  ASSERT_TRUE(write_file(dir.file("pic.ngg"), ngg_bytes(picture), error));
  phone.picture = line::PhonePicture{picture, true, 244, 5};
  phone.log_lines = {"SNRM", "ERROR bad FCS"};
  options.line = "phone:8210";

  int status = run_script(
      "phone receive\nwait 0.5\nphone send group-graphic pic.ngg\n"
      "phone send name-card \"Anna\\nBerg\"\nphone send name-card-ui \"Bo\"\n"
      "phone send calendar \"Meet\"\nphone send print \"Text\"\nwait 1\nphone off\n"
      "phone save got.ngg\nphone log phone.log\n",
      key_and_mouse_recorder, fake_phone_line());
  EXPECT_EQ(status, 7);
  EXPECT_EQ(factory_spec, "phone:8210");
  const PhoneCall want[] = {
      {0, "receive"},
      {500 * kMillisecond, "group-graphic"},
      {500 * kMillisecond, "name-card Anna\nBerg"},
      {500 * kMillisecond, "name-card-ui Bo"},
      {500 * kMillisecond, "calendar Meet"},
      {500 * kMillisecond, "print Text"},
      {1500 * kMillisecond, "off"},
  };
  ASSERT_EQ(phone.calls.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(phone.calls[i].what, want[i].what) << i;
    EXPECT_GE(phone.calls[i].at, want[i].at) << i;
    EXPECT_LT(phone.calls[i].at, want[i].at + kSlack) << i;
  }
  EXPECT_EQ(phone.sent, picture);
  // One `phone save got.ngg` writes two files: the named one and a got.nol beside it, which also
  // carries the 244 and 5 of the phone's picture.
  std::vector<std::uint8_t> ngg = ngg_bytes(picture), nol = nol_bytes(picture, 244, 5);
  EXPECT_EQ(host_test::read_bytes(dir.file("got.ngg")), std::vector<unsigned char>(ngg.begin(), ngg.end()));
  EXPECT_EQ(host_test::read_bytes(dir.file("got.nol")), std::vector<unsigned char>(nol.begin(), nol.end()));
  // Each log line is written with a line feed, the last one too. An ERROR line in the log does not
  // by itself fail the run.
  EXPECT_EQ(host_test::read_text(dir.file("phone.log")), "SNRM\nERROR bad FCS\n");
}

TEST_F(HeadlessRun, CommandsThatCannotBeCarriedOutFailTheRun) {
  options.line = "phone";
  testing::internal::CaptureStderr();
  // Both commands fail and both are reported, so the first failure does not stop the script. The
  // run's status is then EXIT_USAGE, not the program's 7.
  int status = run_script("phone save got.ngg\nsnapshot no/such/dir/x.png\n", key_and_mouse_recorder,
                          fake_phone_line());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_NE(err.find("s.txt:1: phone save: the phone has received no picture"), std::string::npos)
      << err;
  EXPECT_NE(err.find("s.txt:2: snapshot: cannot write"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("got.ngg")));

  // A program that ends before a snapshot the script asks for.
  g = Record{};
  options.line = "none";
  testing::internal::CaptureStderr();
  // The Esc at time 0 ends the program a second before the snapshot is due. The program ended
  // normally, but the run still fails because a command was left over.
  status = run_script("key Esc\nwait 1\nsnapshot late.png\n", key_and_mouse_recorder);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_NE(err.find("s.txt:3: the program ended before this command"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("late.png")));
}

// What a scenario writes goes to the name it gives, made anew beside it:
// never through a link that stands where its temporary file would, never
// into a fifo that stands at the name.
TEST_F(HeadlessRun, FilesTheScenarioWritesGoThroughNoLinkAndWaitForNoFifo) {
  phone.picture = line::PhonePicture{PictureRows{}, true, 244, 5};
  phone.log_lines = {"SNRM"};
  options.line = "phone";
  host_test::write_text(dir.file("canary.txt"), "canary");
  // got.nol is in the list because `phone save got.ngg` writes it as well. A write through any of
  // these links would change canary.txt, which is checked after the run.
  for (const char* name : {"got.ngg", "got.nol", "phone.log", "shot.png"}) {
    for (const char* part : {".part", ".tmp"})
      std::filesystem::create_symlink("canary.txt", dir.file(std::string(name) + part));
  }
  // The snapshot's own name is taken by a fifo. Opening it for writing would normally wait for a
  // reader, so the file has to replace it instead.
  ASSERT_EQ(::mkfifo(dir.file("shot.png").c_str(), 0600), 0);
  pc_test::FifoOpenedLater reader(dir.file("shot.png"), O_RDONLY);
  EXPECT_EQ(run_script("phone save got.ngg\nphone log phone.log\nsnapshot shot.png\n", painter, fake_phone_line()), 7);
  EXPECT_FALSE(reader.came()) << "the snapshot waited for a reader of the fifo";
  EXPECT_EQ(host_test::read_text(dir.file("canary.txt")), "canary");
  for (const char* name : {"got.ngg", "got.nol", "phone.log", "shot.png"}) {
    SCOPED_TRACE(name);
    // symlink_status does not follow links, so a link left at the name would be reported as a link
    // even if it led to a regular file. The fifo has to be gone too.
    EXPECT_EQ(std::filesystem::symlink_status(dir.file(name)).type(), std::filesystem::file_type::regular);
  }
  EXPECT_EQ(host_test::read_text(dir.file("phone.log")), "SNRM\n");
  const std::vector<std::uint8_t> ngg = ngg_bytes(PictureRows{});
  EXPECT_EQ(host_test::read_bytes(dir.file("got.ngg")), std::vector<unsigned char>(ngg.begin(), ngg.end()));
  // A PNG file begins with one byte that is not text, followed by the letters PNG, so the
  // comparison starts at index 1.
  EXPECT_EQ(host_test::read_text(dir.file("shot.png")).substr(1, 3), "PNG");
}

TEST_F(HeadlessRun, TheLineDecidesAboutRealTimeAndCanRefuse) {
  options.line = "tty:/dev/null";
  // Nothing in the options asks for real time here; the line's needs_real_time alone switches the
  // clock. The script is empty and the program ends at once, so the test does not wait on the
  // host's clock.
  EXPECT_EQ(run_script("", quick, fake_phone_line(/*real=*/true)), 5);
  EXPECT_EQ(g.mode, pc::TimeMode::Real);

  g = Record{};
  options.line = "bad";
  testing::internal::CaptureStderr();
  int status = run_script("", quick, fake_phone_line());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
  EXPECT_FALSE(g.called);
  EXPECT_NE(err.find("--line bad: no such line"), std::string::npos) << err;

  // Without a line factory only --line none works.
  options.line = "phone";
  testing::internal::CaptureStderr();
  // No factory is passed, so run_script hands on an empty one, and the run has to refuse `phone`
  // instead of calling it. Only the status is checked; the message is captured and dropped.
  status = run_script("", quick);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_USAGE);
}

}  // namespace
}  // namespace host
