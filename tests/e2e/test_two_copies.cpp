// Two copies of the built program on one IR medium, on the host's clock: one
// presses G and beams a picture of its bank, the other receives it as a group
// graphic and saves it into a slot of its own bank, where the test reads it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr std::size_t kSlot = 126;
constexpr std::size_t kBankSize = 18 * kSlot;
constexpr std::size_t kSlotA = 0, kSlotC = 2;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vek-two-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A vekpaint started by this test, its output in a file; waited for with a
// deadline and stopped when it overruns it, so the test always ends.
class Copy {
 public:
  Copy(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Copy() { stop(); }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status, or -1 when the copy had to be stopped at the deadline.
  int wait_until(std::chrono::steady_clock::time_point deadline) {
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

TEST(TwoCopies, OnePressesGAndTheOtherReceivesThePicture) {
  const fs::path binary = fs::path(VEK_BINARY_DIR) / "vekpaint";
  const fs::path scenarios = fs::path(VEK_SOURCE_DIR) / "tests" / "scenarios";
  ASSERT_TRUE(fs::exists(binary)) << "build the vekpaint target first";
  const std::string bank = read_file(fs::path(VEK_SOURCE_DIR) / "data" / "VEK.14");
  ASSERT_EQ(bank.size(), kBankSize);
  const std::string slot_c = bank.substr(kSlotC * kSlot, kSlot);
  ASSERT_NE(bank.substr(kSlotA * kSlot, kSlot), slot_c) << "the check needs slots A and C to differ";

  TempDir dir;
  for (const char* side : {"sender", "receiver"}) {
    fs::create_directory(dir.path() / side);
    for (const char* file : {"VEK.14", "VEK.15"})
      fs::copy_file(fs::path(VEK_SOURCE_DIR) / "data" / file, dir.path() / side / file);
  }
  const std::string socket = (dir.path() / "ir.sock").string();
  auto command = [&](const char* side) {
    return std::vector<std::string>{binary.string(),
                                    "--headless",
                                    "--real-time",
                                    "--line",
                                    "peer:" + socket,
                                    "--script",
                                    (scenarios / (std::string("two_copies_") + side + ".txt")).string(),
                                    "--data",
                                    (dir.path() / side).string()};
  };

  // The receiver first: it listens at the socket, and the sender's discovery
  // must find it waiting.
  const auto start = std::chrono::steady_clock::now();
  Copy receiver(command("receiver"), dir.path() / "receiver.out");
  ASSERT_TRUE(receiver.started());
  while (!fs::exists(socket) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(socket)) << read_file(dir.path() / "receiver.out");
  Copy sender(command("sender"), dir.path() / "sender.out");
  ASSERT_TRUE(sender.started());

  // Both scenarios take about eight seconds; a loaded machine gets far more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  EXPECT_EQ(sender.wait_until(deadline), 0) << read_file(dir.path() / "sender.out");
  EXPECT_EQ(receiver.wait_until(deadline), 0) << read_file(dir.path() / "receiver.out");

  const std::string received = read_file(dir.path() / "receiver" / "VEK.14");
  ASSERT_EQ(received.size(), kBankSize);
  EXPECT_EQ(received.substr(kSlotA * kSlot, kSlot), slot_c) << "slot A holds the picture the sender beamed";
  EXPECT_EQ(received.substr(kSlot), bank.substr(kSlot)) << "the other slots are untouched";
  EXPECT_EQ(read_file(dir.path() / "sender" / "VEK.14"), bank) << "the sender's bank is untouched";
}

}  // namespace
