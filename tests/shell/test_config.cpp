// Start values, vek.ini and VEK.DAT.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "shell/config.h"
#include "shell/sandbox.h"

namespace {

// Puts vek.ini or VEK.DAT into an empty current directory, runs load_config and compares the
// global app with the expected values. The four settings vek.ini can change are gathered into one
// comparable value, so each table row also proves that the other settings stayed as they were.
// Since app outlives a test, the fixture resets it before each one, and the table loop does so
// again before each row.
struct Settings {
  int com_index, printer_on, color_off, color_on;
  bool operator==(const Settings&) const = default;
};

// Lets a failed comparison print the settings by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  return out << "{COM index " << s.com_index << ", printer " << s.printer_on << ", COLOR0 " << s.color_off
             << ", COLOR1 " << s.color_on << "}";
}

Settings settings() { return {app.com_index, app.printer_on, app.color_off, app.color_on}; }

// In member order: index 1 is COM2, the printer is off, COLOR0 is 10 and COLOR1 is 0. COLOR0 sets
// color_off and stands before color_on.
constexpr Settings kDefaults{1, 0, 10, 0};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_state(); }
  pc::Machine machine;
  sandbox::TempDir dir;
};

struct IniCase {
  const char* what;
  const char* ini;
  Settings expected;
};

TEST_F(ConfigTest, VekIniLines) {
  // Expected values follow the member order of Settings, with the COM index one below the port
  // number. 70000 keeps its low 16 bits, 4464. In the long lines the cut after 19 characters
  // decides: "; comment ...." takes 14, so the first piece ends in "COMPO" and neither piece holds
  // the whole key. "COLOR0=" and 12 blanks fill a piece, so the 7 arrives in the next one without
  // a key.
  const std::vector<IniCase> cases = {
      {"COM3", "COMPORT=3\n", {2, 0, 10, 0}},
      {"the digit 1 is searched first", "COMPORT=12\n", {0, 0, 10, 0}},
      {"COM4 without '='", "COMPORT 4\n", {3, 0, 10, 0}},
      {"no port 0", "COMPORT=0\n", kDefaults},
      {"no port 5", "COMPORT=5\n", kDefaults},
      {"the comment is cut before the digit search", "COMPORT=4 ;was 1\n", {3, 0, 10, 0}},
      {"a digit only in the comment", "COMPORT= ;3\n", kDefaults},
      {"the key search sees the comment; COMPORT comes first", "COLOR1=5 ;COMPORT\n", {0, 0, 10, 0}},
      {"printer on", "PRINTER=1\n", {1, 1, 10, 0}},
      {"the digit 1 before 0", "PRINTER=10\n", {1, 1, 10, 0}},
      {"printer off again", "PRINTER=1\nPRINTER=0\n", kDefaults},
      {"printer unchanged without a digit", "PRINTER=1\nPRINTER=on\n", {1, 1, 10, 0}},
      {"PRINTER is tested before COLOR0", "PRINTER=1 ;COLOR0=3\n", {1, 1, 10, 0}},
      {"blanks around '='", "COLOR0 = 12\n", {1, 0, 12, 0}},
      {"not a number gives 0", "COLOR0=x\n", {1, 0, 0, 0}},
      {"no '=' leaves the value", "COLOR0 12\n", kDefaults},
      {"digits up to the first non-digit", "COLOR0=12abc\n", {1, 0, 12, 0}},
      {"plus sign", "COLOR1=+7\n", {1, 0, 10, 7}},
      {"minus one is 0xFFFF", "COLOR1=-1\n", {1, 0, 10, -1}},
      {"only the low 16 bits", "COLOR1=70000\n", {1, 0, 10, 70000 - 65536}},
      {"COLOR0 is tested before COLOR1", "COLOR1=3 COLOR0=4\n", {1, 0, 3, 0}},
      {"the comment cuts the number", "COLOR0=1;2\n", {1, 0, 1, 0}},
      {"lower-case keys match nothing", "comport=1\nprinter=1\ncolor0=3\n", kDefaults},
      {"DOS line ends", "COMPORT=3\r\nCOLOR0=20\r\nCOLOR1=15\r\n", {2, 0, 20, 15}},
      {"several lines, the last one wins", "COMPORT=3\nCOMPORT=1\nCOLOR0=1\nCOLOR0=2\n", {0, 0, 2, 0}},
      {"a last line without its line end", "COLOR1=9", {1, 0, 10, 9}},
      // A line of more than 19 characters is taken in pieces of 19.
      {"a key in the second piece", "; a comment line .. COMPORT=3\n", {2, 0, 10, 0}},
      {"a key split between pieces", "; comment ....COMPORT=3\n", kDefaults},
      {"a value after the 19th character", "COLOR0=            7\n", {1, 0, 0, 0}},
      {"the first piece's comment does not reach the second", "PRINTER=1 ;........COMPORT=3\n", {2, 1, 10, 0}},
  };
  for (const IniCase& c : cases) {
    reset_app_state();
    // Writing replaces the previous row's file, so no line carries over.
    dir.write("vek.ini", c.ini);
    load_config();
    EXPECT_EQ(settings(), c.expected) << c.what << ": " << c.ini;
  }
}

TEST_F(ConfigTest, NoVekIniLeavesTheDefaults) {
  load_config();
  EXPECT_EQ(settings(), kDefaults);
  // Looking for the file must not create it.
  EXPECT_FALSE(dir.exists("vek.ini"));
}

TEST_F(ConfigTest, StartValues) {
  // Whatever a previous state held, the link engine starts unconnected and
  // the table's values are set.
  app.escape_pending = 1;
  // The stale values differ from those expected below, so a field that load_config passed over
  // would show.
  app.responder_step = 5;
  app.initiator_step = 6;
  app.initiator_active = 1;
  app.bof_count = 3;
  app.rx_frame.length = 40;
  app.frame_ready = 1;
  app.timer_armed = 1;
  app.content_complete = 1;
  app.content_kind = CONTENT_CALENDAR;
  app.pending_action = ACTION_SAVE;
  app.printer_on = 1;
  app.phone_class = 2;
  app.send_as = SEND_AS_OPERATOR_LOGO;
  // Two characters longer than "VEK.14": copying just the new name and its terminator would leave
  // the final '4' at index 7, which the loop over the rest of bank_path would find.
  std::strcpy(app.bank_path, "OTHER.14");
  load_config();

  EXPECT_EQ(app.escape_pending, 0);
  EXPECT_EQ(app.responder_step, 0);
  EXPECT_EQ(app.initiator_step, 0);
  EXPECT_EQ(app.initiator_active, 0);
  EXPECT_EQ(app.bof_count, 0);
  EXPECT_EQ(app.rx_frame.length, 0);
  EXPECT_EQ(app.frame_ready, 0);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(app.content_complete, 0);
  EXPECT_EQ(app.content_kind, CONTENT_NONE);
  EXPECT_EQ(app.lead_bofs, 11);
  EXPECT_EQ(app.connection_address, 0x1C);
  EXPECT_EQ(app.pending_action, ACTION_NONE);
  EXPECT_EQ(app.printer_on, 0);
  EXPECT_EQ(app.phone_class, 0);
  EXPECT_EQ(app.send_as, SEND_AS_GROUP_GRAPHIC);
  EXPECT_EQ(app.mcc, 466);
  EXPECT_EQ(app.mnc, 99);
  EXPECT_EQ(app.com_index, 1);
  EXPECT_EQ(app.color_off, 10);
  EXPECT_EQ(app.color_on, 0);
  EXPECT_STREQ(app.bank_path, "VEK.14");
  for (std::size_t i = std::strlen("VEK.14"); i < sizeof app.bank_path; ++i) EXPECT_EQ(app.bank_path[i], 0);
  for (auto b : app.picture) EXPECT_EQ(b, 0);
}

TEST_F(ConfigTest, SeedsTheRandomGeneratorFromTheTime) {
  const std::int64_t now = pc::calendar_time();
  load_config();
  // The seed keeps the low 16 bits of the time: 0x12345678 would give 0x5678.
  EXPECT_EQ(machine.crt_seed, now & 0xFFFF);
}

TEST_F(ConfigTest, NetworkCodeFromVekDat) {
  // Two little-endian 16-bit numbers: F4 01 is 0x01F4 = 500, and 07 00 is 7. The explicit length
  // keeps the last byte, since a plain C string would end at the zero.
  dir.write("VEK.DAT", std::string("\xF4\x01\x07\x00", 4));  // 500-07
  load_config();
  EXPECT_EQ(app.mcc, 500);
  EXPECT_EQ(app.mnc, 7);
}

TEST_F(ConfigTest, NoVekDatLeavesTheDefaultNetworkCodeAndCreatesNothing) {
  load_config();
  EXPECT_EQ(app.mcc, 466);
  EXPECT_EQ(app.mnc, 99);
  // A load that opened the file for writing would leave an empty one behind.
  EXPECT_FALSE(dir.exists("VEK.DAT"));
}

}  // namespace
