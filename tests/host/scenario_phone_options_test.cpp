// The scenario command that gives the simulated phone the ways of a
// standard station.
#include <gtest/gtest.h>

#include <string>

#include "host/scenario.h"

namespace host {
namespace {

// Checks the `phone options` command in the parser alone, with no program or phone running. Good
// options are kept word for word as the text of timed PhoneOptions events, and they make the
// scenario one that uses the phone. Bad ones make parse_scenario return false with a message that
// names the script and its line.
TEST(ScenarioPhoneOptions, AreCheckedWhenTheScriptIsRead) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(parse_scenario("phone options strict\nwait 1\nphone options slot=3,ber=1e-4\n", "s.txt", s, error))
      << error;
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].action, Action::PhoneOptions);
  EXPECT_EQ(s.events[0].text, "strict");
  EXPECT_EQ(s.events[1].text, "slot=3,ber=1e-4");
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
    // Empties the message of the case before, so that the check below sees only this one's.
    error.clear();
    EXPECT_FALSE(parse_scenario(c.text, "s.txt", bad, error));
    // Compares only the beginning: a match at position 0 is the only one this search can find.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace host
