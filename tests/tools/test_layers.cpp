// The layer check: every include of the source tree stays on its floor or
// goes down, and the check does notice one that reaches up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Ran {
  // Stays -1 if the command could not be started or was ended by a signal, so neither can pass for
  // an exit code of 0 or 1.
  int status = -1;
  std::string out;
};

Ran check_layers(const fs::path& src) {
  // The error output is joined to the normal output, so a Python failure also appears in the
  // message of the failing test.
  const std::string command = "PYTHONDONTWRITEBYTECODE=1 python3 '" + std::string(VEK_SOURCE_DIR) +
                              "/tools/check_layers.py' '" + src.string() + "' 2>&1";
  Ran ran;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // Not a limit on the line length: fgets returns a longer line in pieces, and appending joins
    // them again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) ran.out += buffer;
    // pclose waits for the process and returns its wait status, from which the exit code still has
    // to be taken.
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return ran;
}

TEST(Layers, TheSourceTreeKeepsItsFloors) {
  const Ran ran = check_layers(fs::path(VEK_SOURCE_DIR) / "src");
  EXPECT_EQ(ran.status, 0) << ran.out;
}

TEST(Layers, AnIncludeThatReachesUpIsNamed) {
  struct Case {
    const char* file;
    const char* includes;
    bool up;
  };
  // The direction depends on both ends: line/usb/usb_line.h is too high for
  // line/phone/sim_phone.cpp but allowed for line/line_factory.cpp.
  const Case cases[] = {
      {"base/status.cpp", "shell/main_loop.h", true},
      {"editor/screen.cpp", "shell/program.h", true},
      {"irda/link.cpp", "line/line.h", true},
      {"line/ir_medium.cpp", "line/phone/sim_phone.h", true},
      {"line/phone/sim_phone.cpp", "line/usb/usb_line.h", true},
      {"line/trace/pcap_tap.h", "line/line_factory.h", true},
      {"pc/uart.cpp", "base/app_state.h", true},
      {"editor/screen.cpp", "base/mouse.h", false},
      {"line/line_factory.cpp", "line/usb/usb_line.h", false},
      {"line/phone/sim_phone.cpp", "line/sir_codec.h", false},
      {"host/main.cpp", "shell/program.h", false},
  };
  char pattern[] = "/tmp/vek-layers-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.includes);
    // Each case starts from an empty tree, so the result can come only from its own include.
    fs::remove_all(root / "src");
    // Both files are created, so the included one exists as well; the first is then overwritten
    // with the include line.
    for (const char* p : {c.file, c.includes}) {
      fs::create_directories((root / "src" / p).parent_path());
      std::ofstream(root / "src" / p) << "// a file\n";
    }
    std::ofstream(root / "src" / c.file) << "#include \"" << c.includes << "\"\n";
    const Ran ran = check_layers(root / "src");
    EXPECT_EQ(ran.status, c.up ? 1 : 0) << ran.out;
    // Works both ways: the header must be named when it reaches up and must not appear in the
    // output when it is allowed.
    EXPECT_EQ(ran.out.find(c.includes) != std::string::npos, c.up) << ran.out;
  }
  fs::remove_all(root);
}

}  // namespace
