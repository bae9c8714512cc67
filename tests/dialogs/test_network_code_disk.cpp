// The network code entry on a disk that does not take VEK.DAT: the status
// line says so, VEK.DAT stays as it was, and the dialog and the program keep
// the code the file still holds.
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dialogs_support.h"

namespace dialogs_test {
namespace {

constexpr int kOperatorLogoX = 340, kOperatorLogoY = 106;
constexpr int kSetupX = 454, kSetupY = 130;
const std::string kFailed = " Can not write VEK.DAT, disk full?    ";

using NetworkCodeDiskTest = DialogsTest;

TEST_F(NetworkCodeDiskTest, ACodeThatCannotBeSavedIsNotShownAsSet) {
  struct Case {
    const char* name;
    std::string before;  // VEK.DAT, "" for none
    bool faulty;
    std::int16_t start_mcc, start_mnc;  // in effect before
    std::int16_t mcc, mnc;              // in effect afterwards
    std::string code;    // the dialog's code line afterwards
  };
  const std::vector<Case> cases = {
      {"no VEK.DAT on a full disk: the code from before", "", false, 466, 99, 466, 99, "466 - 99"},
      // The code in effect came from a .NOL preview; the file's is what stays.
      {"an old VEK.DAT on a faulty disk: the file's code", std::string("\x06\x01\x07\x00", 4), true, 123, 45, 262,
       7, "262 - 07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "VEK.DAT");
    if (!c.before.empty()) write("VEK.DAT", c.before);
    app.mcc = c.start_mcc;
    app.mnc = c.start_mnc;
    machine.config.disk_free = c.faulty ? -1 : 0;
    machine.config.disk_faulty = c.faulty;
    std::string code_after, status_after;
    input.click(kOperatorLogoX, kOperatorLogoY);
    input.click(kSetupX, kSetupY);
    input.type("31005").then([&] {
      code_after = text(18, 14, 8);
      status_after = text(1, 24, 38);
    });
    input.key(ESC);
    send_as_dialog();
    settle();
    machine.config.disk_free = -1;
    machine.config.disk_faulty = false;

    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(code_after, c.code);
    EXPECT_EQ(status_after, kFailed);
    EXPECT_EQ(dir.exists("VEK.DAT") ? read("VEK.DAT") : "", c.before);
  }
}

}  // namespace
}  // namespace dialogs_test
