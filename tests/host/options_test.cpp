// The vekpaint command line.
#include <gtest/gtest.h>

#include "host/options.h"

namespace host {
namespace {

// Takes `args` by value because it puts a program name in front and hands out writable pointers
// into the strings. The pointers are collected only after that insert, which could move the
// strings. The closing null is not counted: {"--quiet", "R"} gives a count of 3 and four pointers.
bool parse(std::vector<std::string> args, Options& options, std::string& error) {
  args.insert(args.begin(), "vekpaint");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(args.size()), argv.data(), options, error);
}

TEST(Options, DefaultsAndEveryOption) {
  Options o;
  std::string error;
  ASSERT_TRUE(parse({}, o, error)) << error;
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.line, "phone:6110");
  EXPECT_TRUE(o.data_dir.empty());
  EXPECT_TRUE(o.arguments.empty());
  EXPECT_FALSE(o.start.has_value());

  // Mixes both ways to give a value, `--data=d` and `--script s.txt`. "R" stands between options
  // and is still kept as an argument; after `--`, even a word with leading dashes is one, so the
  // order is R, then --not-an-option.
  ASSERT_TRUE(parse({"--headless", "--script", "s.txt", "R", "--data=d", "--line", "none",
                     "--printer", "|lpr", "--real-time", "--start", "2001-02-03 04:05:06", "--",
                     "--not-an-option"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.real_time);
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.data_dir, "d");
  EXPECT_EQ(o.line, "none");
  EXPECT_EQ(o.printer, "|lpr");
  ASSERT_TRUE(o.start.has_value());
  EXPECT_EQ(o.start->year, 2001);
  EXPECT_EQ(o.start->second, 6);
  EXPECT_EQ(o.arguments, (std::vector<std::string>{"R", "--not-an-option"}));
}

TEST(Options, QuietIsAFlag) {
  Options o;
  std::string error;
  ASSERT_TRUE(parse({}, o, error)) << error;
  EXPECT_FALSE(o.quiet);
  ASSERT_TRUE(parse({"--quiet", "R"}, o, error)) << error;
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.arguments, (std::vector<std::string>{"R"}));
  EXPECT_FALSE(parse({"--quiet=yes"}, o, error));
  EXPECT_NE(error.find("--quiet"), std::string::npos) << error;
}

TEST(Options, MistakesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The texts are compared whole, so a reworded message must be changed here too. 2001 is no leap
  // year, so it has no 29 February; the 1979 time is a real one, a second before the range opens.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus' (try --help)"},
      {{"--script"}, "option --script needs a value"},
      {{"--data="}, "option --data needs a value"},
      {{"--headless=yes"}, "option --headless takes no value"},
      {{"--start", "2001-02-29 00:00:00"},
       "--start wants \"YYYY-MM-DD HH:MM:SS\" (1980..2099), not '2001-02-29 00:00:00'"},
      {{"--start", "1979-12-31 23:59:59"},
       "--start wants \"YYYY-MM-DD HH:MM:SS\" (1980..2099), not '1979-12-31 23:59:59'"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
  // 2000 is a leap year, and a T may stand in place of the space.
  pc::DateTime t;
  EXPECT_TRUE(parse_datetime("2000-02-29T23:59:59", t));
  EXPECT_FALSE(parse_datetime("2000-02-29 24:00:00", t));
  EXPECT_FALSE(parse_datetime("2000-2-29 12:00:00", t));
}

}  // namespace
}  // namespace host
