// The vekpaint binary and an X server that is still starting: its first
// connection is tried again for a moment, so a server started just after the
// program still gets its window; with no server at all it gives up and says so.
#ifdef VEK_WINDOW
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "host/host_test_util.h"
#include "xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using host_test::spawn;
using host_test::stop;
using host_test::wait_for_exit;

// A display number that no X server has: no lock file, no socket file and
// no abstract socket. Far above the numbers -displayfd hands out, which
// count up from 0, so none of those takes it meanwhile.
int unused_display(int from) {
  const std::string sockets = host_test::read_text("/proc/net/unix");
  for (int n = from; n < from + 1000; ++n) {
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") || std::filesystem::exists(name) ||
        sockets.find("@" + name + "\n") != std::string::npos)
      continue;
    return n;
  }
  return -1;
}

TEST(WindowServerStart, TheFirstConnectionWaitsBrieflyForTheServer) {
  const std::string binary = std::string(VEK_BINARY_DIR) + "/vekpaint";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << binary << " is not built";
  if (!host_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed; the window is not tested";
  host_test::ScratchDir dir;
  host_test::write_text(dir.file("s.txt"), "wait 0.5\n");
  host_test::write_text(dir.file("lsan.supp"), "leak:libdbus-1.so\n");
  const int base = 3000 + static_cast<int>(getpid() % 4000);
  const int late = unused_display(base);
  const int none = unused_display(late + 1);
  ASSERT_GT(late, 0);
  ASSERT_GT(none, 0);
  auto start_program = [&](int display) {
    return spawn({binary, "--data", dir.path().string(), "--line", "none", "--script", dir.file("s.txt")},
                 {"DISPLAY=:" + std::to_string(display), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                  "LSAN_OPTIONS=suppressions=" + dir.file("lsan.supp")},
                 dir.file("output.txt"));
  };

  // The server comes up a little after the program started.
  pid_t program = start_program(late);
  ASSERT_GT(program, 0);
  std::this_thread::sleep_for(700ms);
  int status = wait_for_exit(program, 0ms);
  ASSERT_EQ(status, -1) << "vekpaint ended before the server was there:\n"
                        << host_test::read_text(dir.file("output.txt"));
  pid_t server = spawn({"Xvfb", ":" + std::to_string(late), "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {},
                       dir.file("xvfb.txt"));
  ASSERT_GT(server, 0);
  status = wait_for_exit(program, 20000ms);
  if (status == -1) stop(program);
  stop(server);
  std::string text = host_test::read_text(dir.file("output.txt"));
  ASSERT_NE(status, -1) << "vekpaint did not end\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_EQ(text.find("cannot open the window"), std::string::npos) << text;

  // No server comes: it gives up, says why, and ends as a usage error does.
  program = start_program(none);
  ASSERT_GT(program, 0);
  status = wait_for_exit(program, 20000ms);
  if (status == -1) stop(program);
  text = host_test::read_text(dir.file("output.txt"));
  ASSERT_NE(status, -1) << "vekpaint waited on without a server\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 2) << text;
  EXPECT_NE(text.find("cannot open the window"), std::string::npos) << text;
}

}  // namespace
#endif  // VEK_WINDOW
