// A peer that floods the copy connected to it with records as fast as the
// socket takes them, for twenty seconds of the host's clock: the copy cuts it
// off, stays small and ends normally.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// Run on the real clock with its memory measured, so not under the
// sanitizers, whose shadow memory and slowdown say nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PeerFlood, TheCopyCutsOffAPeerThatFloodsItStaysSmallAndEndsNormally) {
  if (kSanitized) GTEST_SKIP() << "memory and real time are measured without the sanitizers";
  const fs::path binary = fs::path(VEK_BINARY_DIR) / "vekpaint";
  ASSERT_TRUE(fs::exists(binary)) << "build the vekpaint target first";
  char pattern[] = "/tmp/vek-flood-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::create_directory(dir / "data");
  for (const char* file : {"VEK.14", "VEK.15"}) fs::copy_file(fs::path(VEK_SOURCE_DIR) / "data" / file, dir / "data" / file);

  // The flooding peer listens first, so the copy connects to it.
  const std::string socket_path = (dir / "ir.sock").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  const std::vector<std::string> args = {binary.string(),
                                         "--headless",
                                         "--real-time",
                                         "--line",
                                         "peer:" + socket_path,
                                         "--script",
                                         (fs::path(VEK_SOURCE_DIR) / "tests" / "scenarios" / "peer_flood.txt").string(),
                                         "--data",
                                         (dir / "data").string()};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const fs::path output = dir / "copy.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Records of a byte at 115200 bit/s, as fast as the socket takes them, to
  // every connection the copy makes, for twenty seconds.
  std::vector<std::uint8_t> flood;
  for (int i = 0; i < 4096; ++i) {
    const std::uint8_t record[5] = {static_cast<std::uint8_t>(i), 0x00, 0xC2, 0x01, 0x00};
    flood.insert(flood.end(), record, record + 5);
  }
  int connections = 0;
  std::size_t flooded = 0;
  std::vector<int> peers;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    const int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (c >= 0) {
      ++connections;
      peers.push_back(c);
    }
    bool sent = false;
    for (int& p : peers) {
      if (p < 0) continue;
      const ssize_t n = send(p, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        flooded += static_cast<std::size_t>(n);
        sent = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        close(p);
        p = -1;
      }
    }
    if (!sent) usleep(1000);
  }
  for (int p : peers) {
    if (p >= 0) close(p);
  }
  close(listener);

  // The script is used up: the player's ESC ends the copy.
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  for (int i = 0; i < 300 && done == 0; ++i) {
    done = wait4(pid, &status, WNOHANG, &usage);
    if (done == 0) usleep(100 * 1000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
  }
  const std::string out = read_file(output);
  EXPECT_NE(done, 0) << "the copy ended by itself\n" << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_LT(usage.ru_maxrss, 50 * 1024) << "kilobytes at the peak";
  EXPECT_EQ(connections, 1) << "a peer cut off is never connected to again";
  EXPECT_GT(flooded, 5u * 11520) << "the peer sent more than the copy may keep";
  EXPECT_NE(out.find("sends faster than infrared carries; cut off"), std::string::npos) << out;
  std::printf("flooded %zu bytes, peak resident memory %ld kB\n", flooded, usage.ru_maxrss);
  fs::remove_all(dir);
}

}  // namespace
