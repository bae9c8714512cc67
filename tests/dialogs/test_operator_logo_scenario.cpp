// The whole way in the built program, run headless by a scenario: import
// the third .NGG file of the list, set the network code 466-01 in the
// operator logo dialog and send; the simulated phone must receive that
// picture as an operator logo with that code, without a protocol error.
#include <cstdlib>
#include <sstream>
#include <string>

#include "dialogs_support.h"

namespace dialogs_test {
namespace {

TEST(OperatorLogoScenario, ThePhoneReceivesTheImportedPictureWithTheCodeEnteredInTheDialog) {
  const std::filesystem::path binary = std::filesystem::path(VEK_BINARY_DIR) / "vekpaint";
  const std::filesystem::path script =
      std::filesystem::path(VEK_SOURCE_DIR) / "tests" / "scenarios" / "dialogs_operator_logo.txt";
  ASSERT_TRUE(std::filesystem::exists(binary)) << "build the vekpaint target first";
  sandbox::TempDir dir;
  const std::filesystem::path data = dir.path() / "data";
  std::filesystem::create_directory(data);
  std::filesystem::copy_file(shipped("VEK.14"), data / "VEK.14");
  std::filesystem::copy_file(shipped("VEK.15"), data / "VEK.15");
  const char* names[] = {"ALPHA.NGG", "BETA.NGG", "GAMMA.NGG"};  // listed in this order
  for (int i = 0; i < 3; ++i) dir.write(std::string("data/") + names[i], ngg_file(test_art(i + 1)));

  const std::string command = "cd '" + dir.path().string() + "' && '" + binary.string() +
                              "' --headless --script '" + script.string() + "' --data data > run.out 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << dir.read("run.out");

  std::string expected_pixels;
  for (const std::string& row : test_art(3))
    for (char ch : row) expected_pixels += ch == '#' ? '1' : '0';
  const std::string ngg = dir.read("OUT.ngg");
  const std::string nol = dir.read("OUT.nol");
  ASSERT_EQ(ngg.size(), 16u + 1008u);
  ASSERT_EQ(nol.size(), 20u + 1008u) << "the phone got no operator logo";
  EXPECT_EQ(ngg.substr(16), expected_pixels);
  EXPECT_EQ(nol.substr(20), expected_pixels);
  EXPECT_EQ(nol.substr(6, 4), std::string("\xD2\x01\x01\x00", 4)) << "network code 466-01";
  EXPECT_EQ(dir.read("data/VEK.DAT"), std::string("\xD2\x01\x01\x00", 4));

  std::istringstream log(dir.read("phone.log"));
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
  EXPECT_GT(lines, 0);
}

}  // namespace
}  // namespace dialogs_test
