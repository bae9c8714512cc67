// `vekpaint send` and `vekpaint receive` against the simulated phone, every
// model: what the phone got or what was written, the exit statuses and the
// messages of a silent phone and of files that are missing or in the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "host/cli/cli_transfer.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/host_test_util.h"
#include "unblocked.h"
#include "line/line_factory.h"
#include "pc/pc_test_support.h"
#include "shell/program.h"

namespace host {
namespace {

using host_test::bytes_of;
using host_test::write_bytes;

const char* const kModels[] = {"6110", "6150", "8810", "8210", "8850"};

// What the simulated phone had when the run ended.
struct PhoneRecord {
  // Stays empty unless the phone took a picture; the failing sends are checked by that.
  std::optional<line::PhonePicture> picture;
  std::vector<std::string> errors;
};

// Stands around the real line so a test can see the phone's state after the run. The command owns
// the line and has destroyed it by the time it returns, so the destructor copies what the phone
// holds into the record. The other calls go straight to the inner line.
class RecordingLine : public line::Line {
 public:
  RecordingLine(std::unique_ptr<line::Line> inner, PhoneRecord& record) : inner_(std::move(inner)), record_(record) {}
  // This body runs before inner_ is destroyed, so the phone can still be asked. A line without a
  // phone leaves the record as it was.
  ~RecordingLine() override {
    if (line::PhoneControl* phone = inner_->phone()) {
      record_.picture = phone->last_picture();
      record_.errors = phone->errors();
    }
  }
  line::PhoneControl* phone() override { return inner_->phone(); }
  bool needs_real_time() const override { return inner_->needs_real_time(); }
  std::string describe() const override { return inner_->describe(); }

 private:
  std::unique_ptr<line::Line> inner_;
  // A reference, so the record has to outlive the line; tests declare it before the run.
  PhoneRecord& record_;
};

// Makes a factory of the kind the commands take. It holds record by reference and setup as a copy.
// setup runs when the line is made and before the command gets it, so a phone can be turned deaf
// before the exchange starts.
LineFactory recording(PhoneRecord& record, std::function<void(line::PhoneControl&)> setup = {}) {
  return [&record, setup](pc::Machine& machine, const std::string& desc, std::string& error) -> std::unique_ptr<line::Line> {
    std::unique_ptr<line::Line> inner = line::make_line(machine, desc, error);
    // make_line has put the reason in error; the null passes on, and the command reports it.
    if (!inner) return nullptr;
    if (setup && inner->phone()) setup(*inner->phone());
    return std::make_unique<RecordingLine>(std::move(inner), record);
  };
}

// A repeatable pattern of 126 bytes. 37 is odd, so k * 37 takes no value twice modulo 256 in 126
// steps, and a shifted or swapped byte shows. Seed 1 starts 11, 48, 85 before the two bits below
// are set.
PictureRows test_rows(int seed) {
  PictureRows rows{};
  for (int k = 0; k < 126; ++k) rows[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((k * 37 + seed * 11) & 0xFF);
  // Sets the highest bit of the first byte and the lowest of the last, so losing either end
  // changes the picture. With seed 1 the first byte goes from 0x0B to 0x8B.
  rows[0] |= 0x80;
  rows[125] |= 0x01;
  return rows;
}

struct Outcome {
  int status;
  std::string message;
};

// What the command said: its errors, then its output.
Outcome send(const std::vector<std::string>& args, const LineFactory& make_line) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Runs the command inside this process with the test's own line factory, which is what lets the
  // record be filled.
  const int status = run_send(args, vek_main, make_line);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The streams are captured apart and joined errors first, so the expected text does not depend
  // on the order in which they were written.
  return {status, ::testing::internal::GetCapturedStderr() + out};
}

// An empty action leaves the phone to beam a picture of its own, while an action that does nothing
// keeps it silent; tests use both.
Outcome receive(const std::vector<std::string>& args, const LineFactory& make_line, const PhoneAction& action = {}) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const int status = run_receive(args, vek_main, make_line, action);
  const std::string out = ::testing::internal::GetCapturedStdout();
  return {status, ::testing::internal::GetCapturedStderr() + out};
}

TEST(Send, EveryModelTakesTheGroupGraphicAndTheOperatorLogo) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  int seed = 0;
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    // A new seed for each model, so a picture left from the model before cannot pass for this
    // one's.
    const PictureRows rows = test_rows(++seed);
    write_bytes("p.ngg", ngg_bytes(rows));
    // Both files hold the same rows; only the .nol carries a network code.
    write_bytes("p.nol", nol_bytes(rows, 262, 7));
    struct Case {
      std::vector<std::string> args;
      bool operator_logo;
      int mcc, mnc;
      std::string said;
    };
    const std::string line = std::string("phone:") + model;
    const std::string to = std::string(" to the simulated Nokia ") + model + "\n";
    // The file type picks the kind, and --as overrides it both ways: a .ngg goes as a logo with
    // the code from --network, a .nol as a group graphic. The zeros stand where no code is
    // checked.
    const Case cases[] = {
        {{"p.ngg", "--line", line}, false, 0, 0, "sent group graphic" + to},
        // a .nol goes as a logo with its own code
        {{"p.nol", "--line", line}, true, 262, 7, "sent operator logo for network 262-07" + to},
        {{"p.ngg", "--as", "operator", "--network", "466-92", "--line", line}, true, 466, 92,
         "sent operator logo for network 466-92" + to},
        {{"p.nol", "--as", "group", "--line", line}, false, 0, 0, "sent group graphic" + to},
    };
    for (const Case& c : cases) {
      // Rows without --as have three words; the longer ones add --as and its value to the trace.
      SCOPED_TRACE(c.args[0] + (c.args.size() > 3 ? " " + c.args[1] + " " + c.args[2] : std::string()));
      PhoneRecord record;
      // The line is gone when send returns, so the record is complete for the checks that follow.
      const Outcome outcome = send(c.args, recording(record));
      EXPECT_EQ(outcome.status, EXIT_TRANSFER_DONE) << outcome.message;
      EXPECT_EQ(outcome.message, c.said);
      ASSERT_TRUE(record.picture.has_value());
      EXPECT_EQ(record.picture->rows, rows);
      EXPECT_EQ(record.picture->operator_logo, c.operator_logo);
      if (c.operator_logo) {
        EXPECT_EQ(record.picture->mcc, c.mcc);
        EXPECT_EQ(record.picture->mnc, c.mnc);
      }
      // front() is evaluated only when the check fails, and then errors is not empty.
      EXPECT_TRUE(record.errors.empty()) << record.errors.front();
    }
  }
}

TEST(Send, TakesAnyPictureAndTheNetworkCodeOfVekDatHere) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  const PictureRows rows = test_rows(9);
  std::vector<std::uint8_t> bank(18 * 126);
  // Slot F is index 5, so the rows start at byte 630.
  std::copy(rows.begin(), rows.end(), bank.begin() + 5 * 126);
  write_bytes("MY.14", bank);
  // Two little-endian 16-bit numbers: 0x00F4 is 244 and 0x0005 is 5. A bank slot has no code and
  // no --network is given, so send takes this one.
  write_bytes("VEK.DAT", {0xF4, 0x00, 0x05, 0x00});  // 244-05
  PhoneRecord record;
  const Outcome outcome = send({"MY.14:F", "--as", "operator", "--line", "phone:8210"}, recording(record));
  ASSERT_EQ(outcome.status, 0) << outcome.message;
  ASSERT_TRUE(record.picture.has_value());
  EXPECT_EQ(record.picture->rows, rows);
  EXPECT_EQ(record.picture->mcc, 244);
  EXPECT_EQ(record.picture->mnc, 5);
}

TEST(Send, SilentPhoneAndMissingFileSaySo) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  write_bytes("p.ngg", ngg_bytes(test_rows(1)));
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    PhoneRecord record;
    // Reception is turned off in setup, so the phone is deaf before the command has the line.
    const Outcome deaf = send({"p.ngg", "--line", std::string("phone:") + model},
                              recording(record, [](line::PhoneControl& phone) { phone.reception(false); }));
    EXPECT_EQ(deaf.status, EXIT_TRANSFER_FAILED);
    EXPECT_EQ(deaf.message, "vekpaint send: Fail, Please try again later.\n");
    EXPECT_FALSE(record.picture.has_value());
  }
  PhoneRecord record;
  // A line with nothing on it ends as a deaf phone does, with the same status and words. The
  // refusals below have status 2 instead.
  const Outcome nothing = send({"p.ngg", "--line", "none"}, recording(record));
  EXPECT_EQ(nothing.status, EXIT_TRANSFER_FAILED);
  EXPECT_EQ(nothing.message, "vekpaint send: Fail, Please try again later.\n");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  write_bytes("p.nol", nol_bytes(test_rows(1), 1, 1));
  host_test::write_text("notes.dat", std::string(100, 'n'));
  std::filesystem::create_directory("folder.14");
  // Opening a fifo to read waits for a writer, so a command that opened these two without looking
  // first would hang.
  ASSERT_EQ(::mkfifo("pipe.14", 0644), 0);
  ASSERT_EQ(::mkfifo("pipe.ngg", 0644), 0);
  // Each row is refused and no picture reaches a phone. 1-100 is one past the highest MNC, 99.
  // --network is refused for a .nol too once --as group makes it no logo.
  const Case cases[] = {
      {{"none.ngg"}, "cannot open 'none.ngg': No such file or directory"},
      {{}, "wants one FILE (vekpaint send --help)"},
      {{"p.ngg", "--as", "logo"}, "--as wants group or operator, not 'logo'"},
      {{"p.ngg", "--network", "1-100"}, "--network wants MCC-MNC (0..999, 0..99), not '1-100'"},
      {{"p.ngg", "--network", "466-92"}, "--network is for an operator logo (a .nol, or --as operator)"},
      {{"p.nol", "--as", "group", "--network", "466-92"}, "--network is for an operator logo (a .nol, or --as operator)"},
      {{"p.ngg", "--line", "phone:3310"}, "--line phone:3310: unknown phone model \"3310\" (6110, 6150, 8810, 8210 or 8850)"},
      {{"folder.14:A"}, "'folder.14' is a directory, not a picture bank"},
      {{"notes.dat:A"}, "'notes.dat' is not a picture bank (100 bytes; a bank has 2268)"},
      {{"pipe.14:A"}, "'pipe.14' is not a regular file, not a picture bank"},
      {{"pipe.ngg"}, "'pipe.ngg' is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PhoneRecord none;
    // Runs the command on another thread with a time limit. The references the lambda holds stay
    // valid, because unblocked returns only after the call has ended.
    const int status = host_test::unblocked({"pipe.14", "pipe.ngg"}, [&] {
      ::testing::internal::CaptureStderr();
      const int result = run_send(c.args, vek_main, recording(none));
      const std::string said = ::testing::internal::GetCapturedStderr();
      // The added newline ties the message to the end of its line; what stands before it is left
      // open.
      EXPECT_NE(said.find(c.message + "\n"), std::string::npos) << said;
      return result;
    });
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(none.picture.has_value());
  }
}

TEST(Receive, EveryModelBeamsAGroupGraphicWrittenInTheFormatOfOut) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  int seed = 0;
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    const PictureRows rows = test_rows(++seed);
    const std::string line = std::string("phone:") + model;
    const auto beam = [rows](line::PhoneControl& phone) { phone.send_group_graphic(rows); };
    // receive refuses an OUT that exists, so the files of the model before have to go.
    std::filesystem::remove("r.ngg");
    std::filesystem::remove("r.nol");
    PhoneRecord record;
    Outcome outcome = receive({"r.ngg", "--line", line}, recording(record), beam);
    ASSERT_EQ(outcome.status, EXIT_TRANSFER_DONE) << outcome.message;
    EXPECT_EQ(outcome.message, "received a group graphic, written to r.ngg\n");
    EXPECT_EQ(bytes_of("r.ngg"), ngg_bytes(rows));
    EXPECT_TRUE(record.errors.empty()) << record.errors.front();
    // The phone beams the same group graphic. The ending .nol makes receive write a logo file,
    // with the code from --network in it.
    outcome = receive({"r.nol", "--line", line, "--network", "310-26"}, recording(record), beam);
    ASSERT_EQ(outcome.status, EXIT_TRANSFER_DONE) << outcome.message;
    EXPECT_EQ(bytes_of("r.nol"), nol_bytes(rows, 310, 26));
  }
  // Into a bank slot, in place.
  std::vector<std::uint8_t> bank(18 * 126, 0x5A);
  // Slot Q is index 16, bytes 2016 to 2141. Zeroed, it counts as empty and needs no --force; 0x5A
  // in the other slots shows up any byte written outside it.
  std::fill(bank.begin() + 16 * 126, bank.begin() + 17 * 126, 0);
  write_bytes("R.14", bank);
  {
    const PictureRows rows = test_rows(30);
    PhoneRecord record;
    const Outcome outcome = receive({"R.14:q", "--line", "phone:8210"}, recording(record),
                                    [rows](line::PhoneControl& phone) { phone.send_group_graphic(rows); });
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    std::copy(rows.begin(), rows.end(), bank.begin() + 16 * 126);
    EXPECT_EQ(bytes_of("R.14"), bank);
  }
  // Without an action of its own the phone beams phone.ngg from here.
  const PictureRows own = test_rows(40);
  // The lookup of phone.ngg ignores case, so the upper-case name is found.
  write_bytes("PHONE.NGG", ngg_bytes(own));
  PhoneRecord record;
  const Outcome outcome = receive({"own.png", "--line", "phone:6150"}, recording(record));
  ASSERT_EQ(outcome.status, 0) << outcome.message;
  // The PNG's bytes are not compared; the file is decoded, and its rows have to come back the
  // same.
  PictureFile read;
  std::string error;
  ASSERT_TRUE(read_picture({PictureFormat::Png, "own.png"}, std::nullopt, read, error)) << error;
  EXPECT_EQ(read.rows, own);
}

TEST(Receive, CardsNotesAndPrintJobsAreWrittenAsText) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  // out is the name given, written the file expected. Text goes to the same name with .txt, so
  // ui.ngg becomes ui.txt, while note.TXT already ends so and keeps its spelling.
  struct Case {
    const char* out;
    std::function<void(line::PhoneControl&)> beam;
    const char* written;
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"card.txt", [](line::PhoneControl& p) { p.send_name_card("Anna\n0912345678"); }, "card.txt",
       "a business card", "Anna\n0912345678"},
      {"ui.ngg", [](line::PhoneControl& p) { p.send_name_card_ui("Bob\n0223456789"); }, "ui.txt", "a business card",
       "Bob\n0223456789"},
      {"note.TXT", [](line::PhoneControl& p) { p.send_calendar("Meeting 10:00"); }, "note.TXT", "a calendar note",
       "Meeting 10:00"},
      {"job.png", [](line::PhoneControl& p) { p.send_print("Hello printer\n"); }, "job.txt", "a print job",
       "Hello printer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    PhoneRecord record;
    const Outcome outcome = receive({c.out, "--line", "phone:8850"}, recording(record), c.beam);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(outcome.message, std::string("received ") + c.what + ", written to " + c.written + "\n");
    EXPECT_EQ(host_test::read_text(c.written), c.text);
  }
  // A group graphic for a text file is no success.
  PhoneRecord record;
  // The other way round there is no second name: a picture that comes for a .txt is written
  // nowhere, and the command fails.
  const Outcome outcome = receive({"wrong.txt", "--line", "phone:6110"}, recording(record),
                                  [](line::PhoneControl& p) { p.send_group_graphic(test_rows(3)); });
  EXPECT_EQ(outcome.status, EXIT_TRANSFER_FAILED);
  EXPECT_EQ(outcome.message, "vekpaint receive: a group graphic came, and 'wrong.txt' names a text file\n");
  EXPECT_FALSE(std::filesystem::exists("wrong.txt"));
}

// A phone.ngg that cannot be taken is told on standard error, and the phone
// beams the test picture: never a file read from outside the directory, a
// wait on a fifo, or more than a picture file's bytes.
TEST(Receive, APhoneNggThatCannotBeTakenIsToldAndTheTestPictureBeamed) {
  host_test::ScratchDir dir, outside;
  host_test::InDirectory here(dir.path());
  const PictureRows own = test_rows(50);
  write_bytes(outside.file("secret.ngg"), ngg_bytes(own));
  std::vector<std::uint8_t> long_file = ngg_bytes(own);
  // One byte over the limit with a picture at its start, so the length is what refuses it.
  long_file.resize(PHONE_PICTURE_LIMIT + 1, '0');
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string told;
  };
  const std::string beams = "; the phone sends a test picture\n";
  // make puts one obstacle in place, and told is what the command says of it. The spellings vary
  // because the lookup ignores case, and the message gives the name as it was found.
  const Case cases[] = {
      {"a directory", [] { std::filesystem::create_directory("PHONE.NGG"); }, "'PHONE.NGG' is a directory"},
      {"a fifo", [] { ASSERT_EQ(::mkfifo("phone.ngg", 0600), 0); }, "'phone.ngg' is not a regular file"},
      {"a link out", [&] { std::filesystem::create_symlink(outside.file("secret.ngg"), "Phone.ngg"); },
       "'Phone.ngg' is a link that leads out of its directory or to nothing"},
      {"too long", [&] { write_bytes("phone.ngg", long_file); },
       "'phone.ngg' is larger than " + std::to_string(PHONE_PICTURE_LIMIT) + " bytes"},
      {"no picture", [] { host_test::write_text("phone.ngg", "NGG"); },
       "'phone.ngg': too short for a 72x14 text bitmap (3 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears every spelling, since one left over could be found instead of the next obstacle.
    // remove takes an empty directory, a fifo or a link, the link without its target. r.ngg goes
    // because receive would refuse to replace it.
    for (const char* name : {"PHONE.NGG", "phone.ngg", "Phone.ngg", "r.ngg"}) std::filesystem::remove(name);
    c.make();
    // Made after the obstacle, so that in the fifo's case the fifo is already there.
    pc_test::FifoOpenedLater writer("phone.ngg", O_WRONLY);
    PhoneRecord record;
    const Outcome outcome = receive({"r.ngg", "--line", "phone:6110"}, recording(record));
    EXPECT_FALSE(writer.came()) << "the receive waited for a writer of phone.ngg";
    ASSERT_EQ(outcome.status, EXIT_TRANSFER_DONE) << outcome.message;
    // The notice is on standard error and the success on standard output; the helper joins them in
    // that order.
    EXPECT_EQ(outcome.message, "vekpaint receive: " + c.told + beams + "received a group graphic, written to r.ngg\n");
    // The built-in picture and not own: nothing of the linked or the overlong file was taken.
    EXPECT_EQ(bytes_of("r.ngg"), ngg_bytes(builtin_test_picture()));
  }
}

TEST(Receive, SilenceTimeOutAndFilesInTheWay) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  PhoneRecord record;
  Outcome outcome = receive({"r.ngg", "--line", "none", "--timeout", "3"}, recording(record));
  EXPECT_EQ(outcome.status, EXIT_TRANSFER_FAILED);
  EXPECT_EQ(outcome.message, "vekpaint receive: nothing was received within 3 seconds\n");
  // A phone that says nothing.
  outcome = receive({"r.ngg", "--line", "phone:8810", "--timeout", "4"}, recording(record), [](line::PhoneControl&) {});
  EXPECT_EQ(outcome.status, EXIT_TRANSFER_FAILED);
  EXPECT_EQ(outcome.message, "vekpaint receive: nothing was received within 4 seconds\n");
  EXPECT_FALSE(std::filesystem::exists("r.ngg"));

  host_test::write_text("taken.png", "precious");
  outcome = receive({"taken.png"}, recording(record));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.message, "vekpaint receive: 'taken.png' exists (--force replaces it)\n");
  EXPECT_EQ(host_test::read_text("taken.png"), "precious");
  // Every byte is 1, so no slot is empty and A needs --force.
  write_bytes("FULL.14", std::vector<std::uint8_t>(18 * 126, 1));
  outcome = receive({"FULL.14:A"}, recording(record));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.message, "vekpaint receive: slot A of 'FULL.14' holds a picture (--force replaces it)\n");
  // show names .gif among the pictures it knows, but as OUT it is refused.
  outcome = receive({"r.gif"}, recording(record));
  EXPECT_EQ(outcome.status, 2);
  outcome = receive({"r.ngg", "--timeout", "0"}, recording(record));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.message, "vekpaint receive: --timeout wants 1 .. 3000 seconds, not '0'\n");
}


// Whatever the write after the exchange can meet is found before it: the
// phone never beams, nothing is written, and the command says what is in
// the way.
TEST(Receive, EveryCheckThatCanFailIsMadeBeforeTheExchange) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  // Links to nothing: a check for existence that follows links would find no file here.
  std::filesystem::create_symlink("gone.ngg", "dl.ngg");
  std::filesystem::create_symlink("gone.14", "dl.14");
  std::filesystem::create_directory("folder.14");
  std::filesystem::create_directory("shelf.ngg");
  host_test::write_text("notes.dat", std::string(100, 'n'));
  // Not OUT itself but where text would go. What the phone will beam is not known before the
  // exchange, so r.ngg is refused while r.txt is in the way of a card, note or print job.
  host_test::write_text("r.txt", "precious");
  write_bytes("FULL.14", std::vector<std::uint8_t>(18 * 126, 1));
  ASSERT_EQ(::mkfifo("pipe.14", 0644), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // --force lifts the refusal to replace, nothing more: a directory, or a file that is no bank,
  // stays refused with it.
  const Case cases[] = {
      {{"dl.ngg"}, "'dl.ngg' exists (--force replaces it)"},
      {{"dl.14:A"}, "the bank 'dl.14' is a link that leads nowhere"},
      {{"folder.14:A"}, "'folder.14' is a directory, not a picture bank"},
      {{"folder.14:A", "--force"}, "'folder.14' is a directory, not a picture bank"},
      {{"notes.dat:A", "--force"}, "'notes.dat' is not a picture bank (100 bytes; a bank has 2268)"},
      {{"pipe.14:A"}, "'pipe.14' is not a regular file, not a picture bank"},
      {{"FULL.14:A"}, "slot A of 'FULL.14' holds a picture (--force replaces it)"},
      {{"shelf.ngg"}, "'shelf.ngg' is a directory"},
      {{"shelf.ngg", "--force"}, "'shelf.ngg' is a directory"},
      {{"r.ngg"}, "'r.txt' exists (--force replaces it); a card, note or print job received goes there"},
      {{"no/such/dir.ngg"}, "cannot write 'no/such/dir.ngg': No such file or directory"},
      {{"r.ngg", "--network", "262-1"}, "--network is for a .nol written"},
      {{"card.txt", "--network", "262-1"}, "--network is for a .nol written"},
  };
  // Taken once the obstacles are made; after each case the directory must hold the same names.
  const std::vector<std::string> before = host_test::listing(".");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
    bool beamed = false;
    PhoneRecord record;
    const int status = host_test::unblocked({"pipe.14"}, [&] {
      const Outcome outcome = receive(c.args, recording(record), [&beamed](line::PhoneControl& phone) {
        beamed = true;
        phone.send_group_graphic(test_rows(5));
      });
      EXPECT_EQ(outcome.message, "vekpaint receive: " + c.message + "\n");
      return outcome.status;
    });
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(beamed);
    EXPECT_EQ(host_test::listing("."), before);
  }
  // The listing compares names only, so two contents are looked at here: r.txt keeps its text, and
  // dl.ngg is still a link instead of a file put in its place.
  EXPECT_EQ(host_test::read_text("r.txt"), "precious");
  EXPECT_EQ(std::filesystem::read_symlink("dl.ngg"), "gone.ngg");
}

// A bank that is not there is made for the picture received; an existing
// one is found without regard to case.
TEST(Receive, IntoABankMadeNewOrFoundWithoutCase) {
  host_test::ScratchDir dir;
  host_test::InDirectory here(dir.path());
  const PictureRows rows = test_rows(12);
  const auto beam = [rows](line::PhoneControl& phone) { phone.send_group_graphic(rows); };
  PhoneRecord record;
  // There is no new.14 yet. r is the last slot, index 17, so its 126 bytes start at 2142 and end
  // the file.
  Outcome outcome = receive({"new.14:r"}, recording(record), beam);
  ASSERT_EQ(outcome.status, 0) << outcome.message;
  EXPECT_EQ(outcome.message, "received a group graphic, written to new.14:r\n");
  std::vector<std::uint8_t> bank(18 * 126, 0);
  std::copy(rows.begin(), rows.end(), bank.begin() + 17 * 126);
  EXPECT_EQ(bytes_of("new.14"), bank);

  // Where file names differ by case, vek.14 now names nothing, and only a lookup that ignores case
  // reaches the bank.
  std::filesystem::rename("new.14", "VEK.14");
  outcome = receive({"vek.14:a"}, recording(record), beam);
  ASSERT_EQ(outcome.status, 0) << outcome.message;
  // R keeps its picture from the first receive; A is added to it.
  std::copy(rows.begin(), rows.end(), bank.begin());
  EXPECT_EQ(bytes_of("VEK.14"), bank);
  // One file: no second bank called vek.14 was made, and nothing temporary stayed.
  EXPECT_EQ(host_test::listing("."), std::vector<std::string>{"VEK.14"});
}

}  // namespace
}  // namespace host
