// The vekpaint binary's own words: -h, --help, --version, the DOS argument
// beside them, and the commands convert, send and receive as a user runs them.
#include <gtest/gtest.h>

#include "host/cli/picture_files.h"
#include "host/options.h"
#include "host_test_util.h"

namespace host {
namespace {

TEST(Options, HelpVersionAndTheDosArgument) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
    std::vector<std::string> arguments;
  };
  // A word with a leading dash is an option, except a dash alone. "--" ends the options and is
  // itself dropped, so -h after it is an argument. In the last row help is set and R is kept all
  // the same.
  const Case cases[] = {
      {{"-h"}, true, false, {}},
      {{"--help"}, true, false, {}},
      {{"--version"}, false, true, {}},
      {{"R"}, false, false, {"R"}},
      {{"-"}, false, false, {"-"}},
      {{"--", "-h"}, false, false, {"-h"}},
      {{"--", "-r"}, false, false, {"-r"}},  // a word starting with '-' goes after "--"
      {{"R", "--help"}, true, false, {"R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "vekpaint");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here on. Index 0 is the
    // program's name and does not turn up among the arguments.
    for (std::string& arg : args) argv.push_back(arg.data());
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.arguments, c.arguments);
  }
}

// Single-dash words other than -h are options the program does not have,
// not its DOS argument.
TEST(Options, UnknownSingleDashOptionsAreRefused) {
  // -r and -R are refused although R without the dash is taken as the DOS argument. -x=1 is quoted
  // whole in the message, value included.
  for (const char* word : {"-v", "-V", "-r", "-R", "-x=1"}) {
    std::vector<std::string> args{"vekpaint", word};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    Options o;
    std::string error;
    EXPECT_FALSE(parse_options(static_cast<int>(argv.size()), argv.data(), o, error)) << word;
    EXPECT_EQ(error, "unknown option '" + std::string(word) + "' (try --help)");
  }
}

// The command word is found wherever the options put it; the rest keeps its
// order. A word that is an option's value, or any word after "--", is none.
TEST(Options, TheCommandWordAmongOptions) {
  // The index found counts in this list: 0 is convert, 1 send, 2 receive.
  const std::vector<std::string_view> names{"convert", "send", "receive"};
  struct Case {
    std::vector<std::string> args;
    int command;  // -1: none
    std::vector<std::string> rest;
  };
  // The first word that is neither an option nor an option's value decides. In "--data convert
  // send x" convert is the directory, so send is the command and index 1. In "R convert" R comes
  // first and names no command, so there is none. rest keeps the options that stood before the
  // command word.
  const Case cases[] = {
      {{"convert", "a.png", "b.ngg"}, 0, {"a.png", "b.ngg"}},
      {{"--data", "DIR", "convert", "a.png", "b.ngg"}, 0, {"--data", "DIR", "a.png", "b.ngg"}},
      {{"--data=DIR", "send", "x.ngg"}, 1, {"--data=DIR", "x.ngg"}},
      {{"--line", "phone:8210", "receive", "o.ngg"}, 2, {"--line", "phone:8210", "o.ngg"}},
      {{"--data", "convert", "send", "x"}, 1, {"--data", "convert", "x"}},  // a data directory named convert
      {{"--timeout", "5", "receive", "o.ngg"}, 2, {"--timeout", "5", "o.ngg"}},
      {{"--force", "convert", "a", "b"}, 0, {"--force", "a", "b"}},
      {{"--headless", "R"}, -1, {}},
      {{"R", "convert"}, -1, {}},
      {{"--", "convert"}, -1, {}},
      {{"--data", "DIR"}, -1, {}},
      {{}, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "vekpaint");
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    const std::optional<CommandWord> found = find_command(static_cast<int>(argv.size()), argv.data(), names);
    // An assertion, because found is dereferenced below; rows with -1 end at the continue.
    ASSERT_EQ(found.has_value(), c.command >= 0);
    if (!found) continue;
    EXPECT_EQ(found->index, static_cast<std::size_t>(c.command));
    EXPECT_EQ(found->rest, c.rest);
  }
}

using Result = host_test::RunResult;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = std::string(VEK_BINARY_DIR) + "/vekpaint";
    // A skip in SetUp keeps the test body from running, so a build without the binary skips these
    // tests instead of failing them.
    if (access(binary_.c_str(), X_OK) != 0) GTEST_SKIP() << binary_ << " is not built";
  }
  // Takes the words after the program's name and puts the binary in front. File names among them
  // are relative to dir, where the command runs.
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), binary_);
    return host_test::run_to_end(args, out_.file("output.txt"), dir.path().string());
  }
  std::string binary_;
  // The output file has a directory of its own, as one test lists dir and expects only pictures in
  // it.
  host_test::ScratchDir dir, out_;
};

TEST_F(Commands, HelpAndVersion) {
  const Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "vekpaint 2.8b\n");
  for (const char* word : {"-h", "--help"}) {
    const Result help = run({word});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("vekpaint convert IN OUT"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("vekpaint show IN"), std::string::npos) << help.output;
  }
  const struct {
    const char* command;
    const char* usage;
  } commands[] = {{"convert", "usage: vekpaint convert IN OUT"},
                  {"show", "usage: vekpaint show IN"},
                  {"send", "usage: vekpaint send FILE"},
                  {"receive", "usage: vekpaint receive OUT"},
                  {"phone", "usage: vekpaint phone [MODEL][,OPTIONS]"}};
  for (const auto& c : commands) {
    const Result help = run({c.command, "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the very start, so this asks for a prefix; the rest
    // of the help is left open.
    EXPECT_EQ(help.output.rfind(c.usage, 0), 0u) << help.output;
  }
}

// What `vekpaint phone` refuses before it makes its line, each with exit
// status 2 and the reason.
TEST_F(Commands, ThePhoneRefusesWhatItCannotBe) {
  // says is the start of the output, and more may follow. Neither --pty nor --tty gets the same
  // answer as both at once, since exactly one is wanted. A count of 0 is just under the lowest
  // allowed.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"phone"}, "vekpaint phone: wants --pty or --tty PATH"},
      {{"phone", "--pty", "--tty", "/dev/null"}, "vekpaint phone: wants --pty or --tty PATH"},
      {{"phone", "7110", "--pty"}, "vekpaint phone: unknown phone model \"7110\""},
      {{"phone", "8210,loud", "--pty"}, "vekpaint phone: unknown phone option \"loud\""},
      {{"phone", "--pty", "--count", "0"}, "vekpaint phone: --count wants 1 .. 1000000, not '0'"},
      {{"phone", "--pty", "--save", "nowhere"}, "vekpaint phone: --save wants a directory, not 'nowhere'"},
      {{"phone", "--tty", "gone"}, "vekpaint phone: cannot open gone: No such file or directory"},
      {{"phone", "--tty", "p.ngg"}, "vekpaint phone: p.ngg is not a serial port"},
      {{"phone", "--pty", "--send", "gone.ngg"}, "vekpaint phone: cannot open 'gone.ngg': No such file or directory"},
  };
  // An ordinary file that exists, so --tty refuses it for not being a serial port and not for
  // being missing, as it does with gone.
  host_test::write_text(dir.file("p.ngg"), "");
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_EQ(r.output.rfind(c.says, 0), 0u) << r.output;
  }
}

TEST_F(Commands, ConvertSendAndReceiveAsAUserRunsThem) {
  PictureRows rows = builtin_test_picture();
  std::string error;
  ASSERT_TRUE(write_file(dir.file("p.ngg"), ngg_bytes(rows), error));

  Result r = run({"convert", "p.ngg", "p.png", "--scale", "2"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // p.png is there from the run before, so the same command without --force is refused.
  r = run({"convert", "p.ngg", "p.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "vekpaint convert: 'p.png' exists (--force replaces it)\n");

  r = run({"send", "p.ngg", "--line", "phone:8810"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "sent group graphic to the simulated Nokia 8810\n");
  // Status 1 tells that the exchange failed; the 2 for a missing file tells that the command was
  // refused before one.
  r = run({"send", "p.ngg", "--line", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "vekpaint send: Fail, Please try again later.\n");
  r = run({"send", "gone.ngg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "vekpaint send: cannot open 'gone.ngg': No such file or directory\n");

  // Neither --line nor a phone.ngg is given, so a simulated phone beams the built-in test picture.
  // p.ngg was made from that same picture, which is why the two files have to match byte for byte.
  r = run({"receive", "got.ngg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "received a group graphic, written to got.ngg\n");
  EXPECT_EQ(host_test::read_text(dir.file("got.ngg")), host_test::read_text(dir.file("p.ngg")));
  // Nothing was left behind by the runs.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // A directory is read in no set order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"got.ngg", "p.ngg", "p.png"}));
}

// Options before the command word, as a launcher or a script puts them: the
// command runs, and --data names where send finds VEK.DAT and receive
// phone.ngg, while file names stay relative to the working directory.
TEST_F(Commands, OptionsBeforeTheCommandWord) {
  PictureRows rows = builtin_test_picture();
  std::string error;
  ASSERT_TRUE(write_file(dir.file("p.ngg"), ngg_bytes(rows), error));
  const host_test::ScratchDir data;

  Result r = run({"--data", data.path().string(), "convert", "p.ngg", "p.png"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(dir.file("p.png")));
  // convert accepts --data but puts nothing there; both file names were taken from the working
  // directory.
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));

  // A single pixel at 3, 3 sets this picture apart from the built-in one, which the phone would
  // beam if it found no phone.ngg in the data directory.
  PictureRows other{};
  set_picture_pixel(other, 3, 3, true);
  ASSERT_TRUE(write_file((data.path() / "PHONE.NGG").string(), ngg_bytes(other), error));
  // Two options stand before the command word here, one joined to its value by = and one with the
  // value as a word of its own; 20 must not be taken for the command.
  r = run({"--data=" + data.path().string(), "--timeout", "20", "receive", "got.ngg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(host_test::bytes_of(dir.file("got.ngg")), ngg_bytes(other)) << "the phone beams the data directory's picture";

  // p.ngg exists, so the refusal comes from --data alone. The text searched for starts at nothere,
  // as the scratch path before it differs from run to run.
  r = run({"--data", dir.file("nothere"), "send", "p.ngg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("nothere' is no directory"), std::string::npos) << r.output;

  // An option a command does not take is refused, never passed over.
  r = run({"--headless", "convert", "p.ngg", "q.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("unknown option '--headless'"), std::string::npos) << r.output;
  // The refusal comes before any work: q.png was not written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("q.png")));
}

// An unknown option, single-dash ones too, is refused with the usage, and the
// program does not start.
TEST_F(Commands, UnknownOptionsAreRefusedWithTheUsage) {
  for (const char* word : {"-v", "-V", "--verbose"}) {
    // The options after the unknown word do not rescue the run; one unknown word is enough to
    // refuse it.
    const Result r = run({word, "--headless", "--line", "none"});
    EXPECT_EQ(r.status, 2) << word;
    // The message has to open the output, with the usage somewhere after it.
    EXPECT_EQ(r.output.rfind("vekpaint: unknown option '" + std::string(word) + "'", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("usage: vekpaint"), std::string::npos) << r.output;
    // The program's banner must be missing, which shows that the options were refused before it
    // started.
    EXPECT_EQ(r.output.find("Vekpaint for Nokia"), std::string::npos) << "the program started:\n" << r.output;
  }
}

}  // namespace
}  // namespace host
