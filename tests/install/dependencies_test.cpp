// The optional dependencies: configuring without them, and tools/install-deps.sh
// on a PATH of stand-ins for id, dpkg-query, sudo and apt-get (what it runs,
// what it shows, and the command it names when it cannot install the
// packages itself).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = VEK_SOURCE_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using install_test::Ran;
using install_test::run_command;
using install_test::shell_word;

// Where `name` is on the test's own PATH, "" if nowhere.
std::string real_program(const std::string& name) {
  Ran ran = run_command("command -v " + shell_word(name));
  while (!ran.out.empty() && ran.out.back() == '\n') ran.out.pop_back();
  return ran.status == 0 ? ran.out : std::string();
}

// A system made of shell scripts in a directory of their own, which is all
// of install-deps.sh's PATH. dpkg-query finds every package installed except
// the two of `missing`; apt-get writes a line per call to the log (its front
// end and its arguments) and says what a real one says.
class StandIns {
 public:
  StandIns() {
    char pattern[] = "/tmp/vek-deps-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return;
    root_ = made;
    fs::create_directories(bin());
    for (const char* tool : {"grep", "env"}) {
      const std::string real = real_program(tool);
      if (!real.empty()) fs::create_symlink(real, bin() / tool);
    }
    program("dpkg-query", "case $3 in cmake|libusb-1.0-0-dev) exit 1 ;; esac\necho 'install ok installed'\n");
    apt_get(0);
  }
  ~StandIns() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  static constexpr const char* missing = "cmake libusb-1.0-0-dev";
  bool ready() const { return !root_.empty() && fs::exists(bin() / "grep") && fs::exists(bin() / "env"); }

  void program(const std::string& name, const std::string& body) {
    const fs::path path = bin() / name;
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms(0755));
  }
  void user(int uid) { program("id", "echo " + std::to_string(uid) + "\n"); }
  void apt_get(int status) {
    program("apt-get", "echo \"${DEBIAN_FRONTEND:-}|$*\" >>" + shell_word(log_path().string()) +
                           "\ncase $1 in\n"
                           "  update) echo 'Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]' ;;\n"
                           "  install) echo 'Setting up cmake (3.25.1-1) ...' ;;\n"
                           "esac\nexit " + std::to_string(status) + "\n");
  }
  // sudo, as the real one, runs the command in a fresh environment.
  void sudo(bool permitted) {
    program("sudo", permitted ? "exec " + real_program("env") + " -i PATH=\"$PATH\" \"$@\"\n"
                              : std::string("echo 'sorry, you may not run apt-get' >&2\nexit 1\n"));
  }
  // The compiler, CMake, Ninja and the libraries: there or not.
  void build_tools(bool there) {
    for (const char* tool : {"c++", "cmake", "ninja", "pkg-config"}) {
      if (there) {
        program(tool, "exit 0\n");
      } else {
        fs::remove(bin() / tool);
      }
    }
  }

  Ran install_deps(const std::string& what) const {
    return run_command("env -i PATH=" + shell_word(bin().string()) + " " + real_program("bash") + " " +
                       shell_word((kSource / "tools/install-deps.sh").string()) + " " + what);
  }
  // The apt-get calls, one line each: "FRONTEND|ARGUMENTS".
  std::vector<std::string> apt_get_calls() const {
    std::vector<std::string> calls;
    std::istringstream lines(read_file(log_path()));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

 private:
  fs::path bin() const { return root_ / "bin"; }
  fs::path log_path() const { return root_ / "apt-get.log"; }
  fs::path root_;
};

// When it cannot install them itself, it names the packages and the command
// that installs them from this account, and goes on only when the build
// tools are there.
TEST(InstallDeps, WithoutRootOrSudoOrWhenAptGetFailsItNamesTheCommand) {
  struct Case {
    const char* name;
    int uid;
    int sudo;  // -1: none, 0: refuses, 1: permits
    int apt_get_status;
    bool build_tools;
    int status;
    std::string command;
    std::size_t apt_get_calls;
  };
  const std::string install = std::string("apt-get install ") + StandIns::missing;
  const std::vector<Case> cases = {
      {"not root, no sudo", 1000, -1, 0, false, 1, "su -c '" + install + "'", 0},
      {"not root, no sudo, the build tools there", 1000, -1, 0, true, 0, "su -c '" + install + "'", 0},
      {"sudo refuses", 1000, 0, 0, false, 1, "sudo " + install, 0},
      {"apt-get fails through sudo", 1000, 1, 100, false, 1, "sudo " + install, 1},
      {"root, apt-get fails", 0, -1, 100, false, 1, install, 1},
      {"root, apt-get fails, the build tools there", 0, 1, 100, true, 0, install, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIns system;
    ASSERT_TRUE(system.ready());
    system.user(c.uid);
    if (c.sudo >= 0) system.sudo(c.sudo == 1);
    system.apt_get(c.apt_get_status);
    system.build_tools(c.build_tools);
    const Ran ran = system.install_deps("run");
    EXPECT_EQ(ran.status, c.status) << ran.out;
    EXPECT_NE(ran.out.find(std::string("install-deps: please install: ") + StandIns::missing + "\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("install-deps: install them with: " + c.command + "\n"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("going on") != std::string::npos, c.build_tools) << ran.out;
    EXPECT_EQ(system.apt_get_calls().size(), c.apt_get_calls) << ran.out;
  }
}


// apt-get's own lines show (what it fetches, each package it sets up), and
// nothing asks a question: the front end is non-interactive also behind
// sudo, which clears the environment.
TEST(InstallDeps, AptGetShowsWhatItDoesAndAsksNothing) {
  struct Case {
    const char* name;
    int uid;
  };
  for (const Case& c : {Case{"root", 0}, Case{"through sudo", 1000}}) {
    SCOPED_TRACE(c.name);
    StandIns system;
    ASSERT_TRUE(system.ready());
    system.user(c.uid);
    system.sudo(true);
    const Ran ran = system.install_deps("run");
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find(std::string("Installing: ") + StandIns::missing + "\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\nGet:1 http://deb.debian.org/debian bookworm InRelease"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\nSetting up cmake (3.25.1-1) ...\n"), std::string::npos) << ran.out;
    const std::vector<std::string> calls = system.apt_get_calls();
    ASSERT_EQ(calls.size(), 2u) << ran.out;
    EXPECT_NE(calls[0].find("|update"), std::string::npos) << calls[0];
    const std::string install = calls[1];
    EXPECT_EQ(install.rfind("noninteractive|install ", 0), 0u) << install;
    EXPECT_NE(install.find(" -y "), std::string::npos) << install;
    EXPECT_EQ(install.substr(install.size() - std::string(StandIns::missing).size() - 1),
              std::string(" ") + StandIns::missing)
        << install;
  }
}


// Configuring says in a line what it leaves out for want of an optional
// package, and warns of nothing, with the packages and without their CMake
// package files (found only under an empty root).
TEST(Configure, WithoutTheOptionalPackagesWarnsOfNothing) {
  if (run_command("command -v cmake && command -v ninja").status != 0) GTEST_SKIP() << "no cmake or ninja";
  struct Case {
    const char* name;
    std::string options;
    bool benchmark_missing;
  };
  char pattern[] = "/tmp/vek-configure-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "empty-root");
  const std::vector<Case> cases = {
      {"as installed", "", false},
      {"no package files", "-DCMAKE_FIND_ROOT_PATH=" + shell_word((dir / "empty-root").string()) +
                               " -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path build = dir / (c.benchmark_missing ? "without" : "with");
    const Ran ran = run_command("env -u CMAKE_CXX_COMPILER_LAUNCHER cmake -S " + shell_word(kSource.string()) +
                                " -B " + shell_word(build.string()) + " -G Ninja -DVEK_WINDOW=OFF " + c.options);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.out.find("CMake Warning"), std::string::npos) << ran.out;
    if (c.benchmark_missing) {
      EXPECT_NE(ran.out.find("-- Google Benchmark not found: the benchmarks are not built\n"), std::string::npos)
          << ran.out;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
