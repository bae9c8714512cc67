#pragma once
// Helpers for the PC layer's tests: a scratch directory to run DOS file
// services in, small readers of what a test wrote to disk, and the late
// other end of a fifo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace pc_test {

// Changes into a fresh temporary directory for the test's lifetime.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/vek_pc_test_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, old_;
};

inline void write_file(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(name.c_str(), mode);
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The other end of a fifo, three seconds late: should a call wait in the
// open of the fifo for a partner, this one comes (opened with `flags`, with
// O_NONBLOCK) and ends the wait, so the test sees the fault in came()
// instead of hanging.
class FifoOpenedLater {
 public:
  FifoOpenedLater(std::string path, int flags)
      : thread_([this, path = std::move(path), flags] {
          for (int i = 0; i < 300 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (done_) return;
          came_ = true;
          const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (fd >= 0) ::close(fd);
        }) {}
  ~FifoOpenedLater() {
    done_ = true;
    thread_.join();
  }
  FifoOpenedLater(const FifoOpenedLater&) = delete;
  FifoOpenedLater& operator=(const FifoOpenedLater&) = delete;
  bool came() const { return came_; }

 private:
  std::atomic<bool> done_{false}, came_{false};
  std::thread thread_;
};

}  // namespace pc_test
