// SIGINT, SIGTERM and SIGHUP end the vekpaint binary through the program's
// own shut-down, with the status 128 + the signal, headless and in a receive
// on a peer line, which leaves neither its run directory nor its socket.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "host/stop_signals.h"
#include "host_test_util.h"

namespace host {
namespace {

using namespace std::chrono_literals;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class StopSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = std::string(VEK_BINARY_DIR) + "/vekpaint";
    if (access(binary_.c_str(), X_OK) != 0) GTEST_SKIP() << binary_ << " is not built";
  }

  // Sends `signal` to `pid` once `ready` holds and returns how it ended:
  // its exit status, or -1 when it did not end within ten seconds.
  int stop_when(pid_t pid, int signal, const std::function<bool()>& ready, const std::string& output) {
    EXPECT_TRUE(eventually(ready)) << "not ready:\n" << host_test::read_text(output);
    kill(pid, signal);
    const int status = host_test::wait_for_exit(pid, 10000ms);
    if (status == -1) {
      host_test::stop(pid);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string binary_;
};

TEST_F(StopSignals, AHeadlessRunEndsWithTheSignalsStatus) {
  for (int signal : kSignals) {
    SCOPED_TRACE(signal_name(signal));
    host_test::ScratchDir dir;
    host_test::write_text(dir.file("long.txt"), "wait 60\n");
    const std::string output = dir.file("output.txt");
    const pid_t pid = host_test::spawn(
        {binary_, "--data", dir.path().string(), "--headless", "--real-time", "--line", "none", "--script",
         dir.file("long.txt")},
        {}, output);
    ASSERT_GT(pid, 0);
    const int status = stop_when(
        pid, signal, [&] { return host_test::read_text(output).find("come with the source") != std::string::npos; },
        output);
    const std::string text = host_test::read_text(output);
    EXPECT_EQ(status, 128 + signal) << text;
    EXPECT_NE(text.find("vekpaint: ended by " + signal_name(signal)), std::string::npos) << text;
    EXPECT_EQ(text.find("did not end"), std::string::npos) << "the program had to be stopped:\n" << text;
  }
}

// A second Ctrl+C ends vekpaint at once, by the signal itself; a second
// SIGTERM or SIGHUP (a terminal that hangs up may send two) changes nothing.
TEST_F(StopSignals, ASecondCtrlCEndsAtOnce) {
  struct Case {
    int signal;
    bool killed;
  };
  for (const Case c : {Case{SIGINT, true}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(signal_name(c.signal));
    host_test::ScratchDir dir;
    // The second signal comes before the first one's ESC (within 100 ms).
    host_test::write_text(dir.file("busy.txt"), "wait 60\n");
    const std::string output = dir.file("output.txt");
    const pid_t pid = host_test::spawn({binary_, "--data", dir.path().string(), "--headless", "--real-time", "--line",
                                        "none", "--script", dir.file("busy.txt")},
                                       {}, output);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return host_test::read_text(output).find("come with the source") != std::string::npos; }));
    kill(pid, c.signal);
    std::this_thread::sleep_for(20ms);
    kill(pid, c.signal);
    const int status = host_test::wait_for_exit(pid, 10000ms);
    if (status == -1) host_test::stop(pid);
    ASSERT_NE(status, -1) << host_test::read_text(output);
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << host_test::read_text(output);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << host_test::read_text(output);
    }
  }
}

// A receive waits on a peer line with nobody on the other side; the signal
// ends it, and its run directory (with the copy of VEK.DAT) and the socket it
// listens at are gone, the OUT not written.
TEST_F(StopSignals, AReceiveOnAPeerLineLeavesNothingBehind) {
  for (int signal : kSignals) {
    SCOPED_TRACE(signal_name(signal));
    host_test::ScratchDir dir;
    const std::filesystem::path tmp = dir.path() / "tmp", work = dir.path() / "work";
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(work);
    host_test::write_bytes((work / "VEK.DAT").string(), {0x06, 0x01, 0x02, 0x00});
    const std::string socket = dir.file("peer.ir");
    const std::string output = dir.file("output.txt");
    const pid_t pid = host_test::spawn(
        {binary_, "receive", "out.ngg", "--line", "peer:" + socket, "--timeout", "60"},
        {"TMPDIR=" + tmp.string()}, output, work.string());
    ASSERT_GT(pid, 0);
    const int status = stop_when(
        pid, signal, [&] { return std::filesystem::exists(socket) && !std::filesystem::is_empty(tmp); }, output);
    const std::string text = host_test::read_text(output);
    EXPECT_EQ(status, 128 + signal) << text;
    EXPECT_EQ(host_test::listing(tmp), std::vector<std::string>{}) << "the run directory is left\n" << text;
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket is left\n" << text;
    EXPECT_EQ(host_test::listing(work), std::vector<std::string>{"VEK.DAT"}) << text;
  }
}

}  // namespace
}  // namespace host
