#pragma once
// An Xvfb X server for the tests that open the window: one per test suite, on
// a display number it picks itself, with SDL pointed at it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_test_util.h"

namespace host_test {

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What `command` prints on its standard output.
inline std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  if (!pipe) return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

// xwininfo and xprop, which find the windows and read their titles.
inline bool have_window_tools() { return have_program("xwininfo") && have_program("xprop"); }

struct TitledWindow {
  std::string id;     // as xwininfo takes it with -id
  std::string title;  // the bytes of its _NET_WM_NAME: UTF-8, as the program set it
};

// The windows on `display` that have a title. Nothing here depends on the
// locale: the X tools convert a UTF-8 title to the locale's character set,
// and in the C locale they print an error in its place, so the ids come from
// xwininfo (in the C locale, which every system has) and each title from
// xprop as the property's bytes in hexadecimal.
inline std::vector<TitledWindow> titled_windows(const std::string& display) {
  std::vector<TitledWindow> windows;
  std::istringstream tree(command_output("LC_ALL=C xwininfo -display " + display + " -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    std::istringstream words(line);
    std::string id;
    if (!(words >> id) || id.rfind("0x", 0) != 0) continue;
    std::string property = command_output("LC_ALL=C xprop -display " + display + " -id " + id +
                                          " -notype -f _NET_WM_NAME 8x _NET_WM_NAME 2>/dev/null");
    std::size_t at = property.find(" = ");
    if (at == std::string::npos) continue;
    std::string title;
    for (const char* p = property.c_str() + at + 3; *p != '\0' && *p != '\n';) {
      char* end = nullptr;
      unsigned long byte = std::strtoul(p, &end, 16);
      if (end == p) break;
      title += static_cast<char>(byte);
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
    if (!title.empty()) windows.push_back({id, title});
  }
  return windows;
}

// The id of the first window whose title begins with `prefix`, "" if none.
inline std::string window_id(const std::string& display, const std::string& prefix) {
  for (const TitledWindow& w : titled_windows(display))
    if (w.title.rfind(prefix, 0) == 0) return w.id;
  return {};
}

// The titles of the windows whose title begins with `prefix`.
inline std::vector<std::string> window_titles(const std::string& display, const std::string& prefix) {
  std::vector<std::string> titles;
  for (const TitledWindow& w : titled_windows(display))
    if (w.title.rfind(prefix, 0) == 0) titles.push_back(w.title);
  return titles;
}

// Whether a client gets through to `display` now: XOpenDisplay of libX11,
// loaded at run time so the tests need no X development files. Without
// libX11 nothing can be tried (and no window opens either), so it says yes.
inline bool accepts_clients(const std::string& display) {
  static void* const x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return true;
  auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  if (open == nullptr || close_display == nullptr) return true;
  void* connection = open(display.c_str());
  if (connection == nullptr) return false;
  close_display(connection);
  return true;
}

class XvfbDisplay : public ::testing::Test {
 protected:
  // Xvfb picks a free display itself (-displayfd) and tells us its number,
  // so tests running side by side never share one. The tests start once a
  // client of ours got through to it, within a bounded wait. Without
  // -noreset the server would start over each time its last client leaves
  // (the window of a test, an xwininfo), and a connection that comes while
  // it does fails.
  static void SetUpTestSuite() {
    if (!have_program("Xvfb")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The read end first: it may be fd 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char ch = 0;
      if (read(fds[0], &ch, 1) != 1 || ch == '\n') break;
      number += ch;
    }
    close(fds[0]);
    if (number.empty()) {
      stop(pid_);
      pid_ = -1;
      return;
    }
    display_ = ":" + number;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts_clients(display_)) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        problem_ = "Xvfb on " + display_ + " ended before it took a connection";
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        stop(pid_);
        pid_ = -1;
        problem_ = "Xvfb on " + display_ + " took no connection within 10 s";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static void TearDownTestSuite() {
    stop(pid_);
    pid_ = -1;
  }
  void SetUp() override {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed; the window is not tested";
    ASSERT_GT(pid_, 0) << (problem_.empty() ? "Xvfb is installed but would not start" : problem_);
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  }

  static inline pid_t pid_ = -1;
  static inline std::string display_;
  static inline std::string problem_;
};

}  // namespace host_test
