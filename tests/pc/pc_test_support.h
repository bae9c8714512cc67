#pragma once
// Helpers for the PC layer's tests: a scratch directory to run DOS file
// services in, and small readers of what a test wrote to disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace pc_test
