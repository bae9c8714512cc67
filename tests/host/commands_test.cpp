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
  const Case cases[] = {
      {{"-h"}, true, false, {}},
      {{"--help"}, true, false, {}},
      {{"--version"}, false, true, {}},
      {{"R"}, false, false, {"R"}},
      {{"-r"}, false, false, {"-r"}},  // other words starting with '-' are the program's
      {{"--", "-h"}, false, false, {"-h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "vekpaint");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.arguments, c.arguments);
  }
}

using Result = host_test::RunResult;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = std::string(VEK_BINARY_DIR) + "/vekpaint";
    if (access(binary_.c_str(), X_OK) != 0) GTEST_SKIP() << binary_ << " is not built";
  }
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), binary_);
    return host_test::run_to_end(args, out_.file("output.txt"), dir.path().string());
  }
  std::string binary_;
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
  }
  const struct {
    const char* command;
    const char* usage;
  } commands[] = {{"convert", "usage: vekpaint convert IN OUT"},
                  {"send", "usage: vekpaint send FILE"},
                  {"receive", "usage: vekpaint receive OUT"},
                  {"phone", "usage: vekpaint phone [MODEL][,OPTIONS]"}};
  for (const auto& c : commands) {
    const Result help = run({c.command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind(c.usage, 0), 0u) << help.output;
  }
}

// What `vekpaint phone` refuses before it makes its line, each with exit
// status 2 and the reason.
TEST_F(Commands, ThePhoneRefusesWhatItCannotBe) {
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
  r = run({"convert", "p.ngg", "p.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "vekpaint convert: 'p.png' exists (--force replaces it)\n");

  r = run({"send", "p.ngg", "--line", "phone:8810"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  r = run({"send", "p.ngg", "--line", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "vekpaint send: Fail, Please try again later.\n");
  r = run({"send", "gone.ngg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "vekpaint send: cannot open 'gone.ngg': No such file or directory\n");

  r = run({"receive", "got.ngg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "received a group graphic, written to got.ngg\n");
  EXPECT_EQ(host_test::read_text(dir.file("got.ngg")), host_test::read_text(dir.file("p.ngg")));
  // Nothing was left behind by the runs.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"got.ngg", "p.ngg", "p.png"}));
}

}  // namespace
}  // namespace host
