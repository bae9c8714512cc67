// The scenario command that gives the simulated phone the ways of a
// standard station.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/host_test_util.h"
#include "host/options.h"
#include "host/scenario/scenario.h"
#include "host/session.h"
#include "line/line_factory.h"
#include "pc/machine.h"
#include "pc/services.h"

namespace host {
namespace {

// Follows the `phone options` command of a scenario through its two stages. Parsing checks the
// option words and keeps them unchanged as the text of a PhoneOptions event, or refuses them with
// a message that begins with the script's name and line. Playing the script with run_headless then
// carries the options to the simulated phone, whose log, written by the script's last command,
// shows them.
TEST(ScenarioPhoneOptions, AreCheckedWhenTheScriptIsRead) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(parse_scenario("phone options strict\nwait 1\nphone options slot=3,ber=1e-4\n", "s.txt", s, error))
      << error;
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].action, Action::PhoneOptions);
  EXPECT_EQ(s.events[0].text, "strict");
  EXPECT_EQ(s.events[1].text, "slot=3,ber=1e-4");
  // The `wait 1` between the commands moves script time on, so the second event must be strictly
  // later than the first.
  EXPECT_GT(s.events[1].at, s.events[0].at);
  EXPECT_TRUE(s.uses_phone());

  struct Case {
    const char* text;
    const char* error;  // the beginning of the message
  };
  const Case cases[] = {
      {"phone options", "s.txt:1: phone options: wants options"},
      {"phone options loud", "s.txt:1: phone options: unknown phone option \"loud\""},
      {"wait 1\nphone options slot=9", "s.txt:2: phone options: unknown phone option \"slot=9\""},
      {"phone options ber=3", "s.txt:1: phone options: ber= needs a rate"},
      {"phone options busy lsap", "s.txt:1: phone options: unexpected 'lsap'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario bad;
    error.clear();
    EXPECT_FALSE(parse_scenario(c.text, "s.txt", bad, error));
    // A search from position 0 can only match at the very start, so the result 0 means that the
    // message begins with c.error.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// A program that waits for ESC.
int wait_for_esc(int, char**) {
  for (;;) {
    // The key is read only once one is ready. Any key other than ESC (0x011B) is taken and
    // dropped.
    if (pc::bios_key_ready() && pc::bios_read_key() == 0x011B) return 0;
  }
}

// Played, the command reaches the simulated phone: its log says what it was
// told.
TEST(ScenarioPhoneOptions, ReachThePhoneWhenPlayed) {
  host_test::ScratchDir dir;
  host_test::write_text(dir.file("s.txt"), "wait 0.5\nphone options slot=4,busy\nphone log log.txt\n");
  host_test::InDirectory here(dir.path());
  Options options;
  options.headless = true;
  options.script = "s.txt";
  options.line = "phone:8210";
  // The script presses no ESC, so the program ends through the presses that run_headless adds once
  // the script is used up.
  EXPECT_EQ(run_headless(options, wait_for_esc, line::make_line), 0);
  std::ifstream in(dir.file("log.txt"));
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("options: slot 4 busy"), std::string::npos) << log;
}

}  // namespace
}  // namespace host
