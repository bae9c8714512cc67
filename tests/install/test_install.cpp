// Installation: `cmake --install` into a temporary prefix, the installed
// launcher starting the installed program headless in a fresh per-user data
// directory, and the shipped vek.ini as the program reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "pc/machine.h"
#include "shell/config.h"

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = VEK_SOURCE_DIR;
const fs::path kBuild = VEK_BINARY_DIR;
const char* const kShipped[] = {"VEK.14", "VEK.15", "vek.ini"};

// `text` with every run of blanks and line ends one blank, none at the ends.
std::string words(const std::string& text) {
  std::istringstream in(text);
  std::string word, joined;
  while (in >> word) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using install_test::Ran;
using install_test::run_command;
using install_test::shell_word;

class Installed : public ::testing::Test {
 protected:
  // One installation for all tests.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vek-install-XXXXXX";
    root_ = mkdtemp(pattern);
    prefix_ = root_ / "prefix";
    if (!fs::exists(kBuild / "vekpaint")) {
      failure_ = "vekpaint is not built in " + kBuild.string() + " (build it before this test)";
      return;
    }
    const Ran ran = run_command("cmake --install " + shell_word(kBuild.string()) + " --prefix " +
                                shell_word(prefix_.string()));
    if (ran.status != 0) {
      failure_ = "cmake --install failed:\n" + ran.out;
      return;
    }
    // Shipped files the user may not write: the copies must be theirs to change.
    for (const char* name : kShipped) fs::permissions(prefix_ / "share/vekpaint" / name, fs::perms(0444));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void SetUp() override {
    ASSERT_EQ(failure_, "");
    home_ = root_ / ("home-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(home_);
    write_file(root_ / "esc.txt", "wait 1\nkey Esc\n");
  }

  // The installed launcher with HOME at home_ and XDG_DATA_HOME as given
  // (unset when empty), headless, nothing on the serial port, ESC after a
  // second; started in a directory of its own that must stay untouched.
  Ran launch(const std::string& xdg_data_home = "") {
    const fs::path elsewhere = home_ / "elsewhere";
    fs::create_directories(elsewhere);
    std::string env = "env -u XDG_DATA_HOME HOME=" + shell_word(home_.string());
    if (!xdg_data_home.empty()) env += " XDG_DATA_HOME=" + shell_word(xdg_data_home);
    const Ran ran = run_command("cd " + shell_word(elsewhere.string()) + " && " + env + " " +
                                shell_word((prefix_ / "bin/vekpaint-launch").string()) +
                                " --headless --line none --script " + shell_word((root_ / "esc.txt").string()));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the program works in its data directory only";
    return ran;
  }
  fs::path default_data() const { return home_ / ".local/share/vekpaint"; }

  static inline fs::path root_, prefix_;
  static inline std::string failure_;
  fs::path home_;
};

TEST_F(Installed, PutsTheProgramItsDataAndADesktopEntryInTheirPlaces) {
  for (const char* program : {"bin/vekpaint", "bin/vekpaint-launch"}) {
    EXPECT_EQ(::access((prefix_ / program).c_str(), X_OK), 0) << program;
  }
  for (const char* name : kShipped) {
    EXPECT_EQ(read_file(prefix_ / "share/vekpaint" / name), read_file(kSource / "data" / name)) << name;
  }
  const std::string desktop = read_file(prefix_ / "share/applications/vekpaint.desktop");
  EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(desktop.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nExec=vekpaint-launch\n"), std::string::npos) << "the launcher, found on PATH";
  EXPECT_NE(desktop.find("\nIcon=vekpaint\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(prefix_ / "share/icons/hicolor/scalable/apps/vekpaint.svg"));
}

TEST_F(Installed, FirstStartFillsThePerUserDirectoryWithWritableCopies) {
  struct Case {
    const char* name;
    std::string xdg_data_home;
    fs::path data;
  };
  const std::vector<Case> cases = {
      {"default", "", default_data()},
      {"XDG_DATA_HOME", (home_ / "xdg").string(), home_ / "xdg/vekpaint"},
      {"relative XDG_DATA_HOME is ignored", "relative/dir", default_data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.data);
    const Ran ran = launch(c.xdg_data_home);
    EXPECT_EQ(ran.status, 0) << ran.out;
    for (const char* name : kShipped) {
      const fs::path copy = c.data / name;
      EXPECT_EQ(read_file(copy), read_file(kSource / "data" / name)) << name;
      EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_write, fs::perms::none) << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(c.data)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VEK.14", "VEK.15", "vek.ini"})) << "nothing else left behind";
  }
}

TEST_F(Installed, LaterStartsNeverReplaceTheUsersFiles) {
  ASSERT_EQ(launch().status, 0);
  const fs::path data = default_data();
  const std::string bank(18 * 126, '\x55');
  const std::string network_code = {'\x06', '\x01', '\x02', '\x00'};  // 262-02
  write_file(data / "VEK.14", bank);
  write_file(data / "VEK.DAT", network_code);
  fs::remove(data / "vek.ini");
  fs::rename(data / "VEK.15", data / "vek.15");  // the program finds it without regard to case

  const Ran ran = launch();
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(read_file(data / "VEK.14"), bank);
  EXPECT_EQ(read_file(data / "VEK.DAT"), network_code);
  EXPECT_EQ(read_file(data / "vek.ini"), read_file(kSource / "data/vek.ini")) << "a missing file comes back";
  EXPECT_FALSE(fs::exists(data / "VEK.15")) << "no second font beside the user's vek.15";
  EXPECT_EQ(read_file(data / "vek.15"), read_file(kSource / "data/VEK.15"));
}

// The installed vekpaint itself, started where there is no bank (a home
// directory), runs in the per-user data directory, filled from the
// share/vekpaint beside its own ../share (here a moved copy of the install
// whose vek.ini differs), and says so; the launcher gives it its files too.
TEST_F(Installed, TheProgramOutsideADataDirectoryUsesThePerUserOne) {
  const fs::path moved = root_ / "moved";
  fs::create_directories(moved / "bin");
  fs::create_directories(moved / "share/vekpaint");
  fs::copy_file(prefix_ / "bin/vekpaint", moved / "bin/vekpaint", fs::copy_options::overwrite_existing);
  for (const char* name : kShipped) {
    const std::string bytes = read_file(kSource / "data" / name) + (std::string(name) == "vek.ini" ? "; moved\n" : "");
    write_file(moved / "share/vekpaint" / name, bytes);
  }
  const fs::path start = home_ / "start";
  fs::create_directories(start);
  const Ran ran = run_command("cd " + shell_word(start.string()) + " && env -u XDG_DATA_HOME HOME=" +
                              shell_word(home_.string()) + " " + shell_word((moved / "bin/vekpaint").string()) +
                              " --headless --line none --script " + shell_word((root_ / "esc.txt").string()));
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_NE(ran.out.find("the data directory is " + default_data().string()), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("missing"), std::string::npos) << ran.out;
  EXPECT_EQ(read_file(default_data() / "vek.ini"), read_file(kSource / "data/vek.ini") + "; moved\n");
  EXPECT_TRUE(fs::is_empty(start));
}

// The launcher hands a command its arguments, file names taken from where it
// was started and the per-user directory as the data directory.
TEST_F(Installed, TheLauncherRunsCommandsWhereItIsStarted) {
  const fs::path start = home_ / "start";
  fs::create_directories(start);
  const std::string env = "cd " + shell_word(start.string()) + " && env -u XDG_DATA_HOME HOME=" + shell_word(home_.string()) + " ";
  const std::string launcher = shell_word((prefix_ / "bin/vekpaint-launch").string());
  Ran ran = run_command(env + launcher + " convert " + shell_word((kSource / "data/VEK.14").string()) + ":A a.ngg");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_TRUE(fs::exists(start / "a.ngg")) << ran.out;
  ran = run_command(env + launcher + " receive got.ngg");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_TRUE(fs::exists(start / "got.ngg")) << ran.out;
  EXPECT_TRUE(fs::exists(default_data() / "VEK.14")) << "the per-user directory was made for the command";
}

// The text of a manual page with its markup taken out, every run of blanks
// one blank: what a reader of the page gets to read.
std::string man_text(const std::string& page) {
  std::string text;
  std::istringstream in(page);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '.') {
      if (line.rfind(".SS ", 0) == 0) text += line.substr(4) + " ";  // a command's name
      continue;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        text += line[i];
        continue;
      }
      const char next = line[++i];
      if (next == 'f' && i + 1 < line.size()) {
        ++i;  // a font change
      } else if (next == 'e') {
        text += '\\';
      } else if (next == '-') {
        text += '-';
      }  // \& prints nothing
    }
    text += ' ';
  }
  return words(text);
}

// The entries of a --help text: each option with its description, each
// paragraph, each synopsis line, as words.
std::vector<std::string> help_entries(const std::string& help) {
  std::vector<std::string> entries;
  std::istringstream in(help);
  std::string line, entry;
  auto flush = [&] {
    if (!words(entry).empty()) entries.push_back(words(entry));
    entry.clear();
  };
  bool usage = false;
  while (std::getline(in, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      flush();
      usage = false;
      continue;
    }
    if (line.rfind("usage: ", 0) == 0) {
      flush();
      entries.push_back(words(line.substr(7)));
      usage = true;
    } else if (usage) {
      entries.push_back(words(line));
    } else if (indent == 2) {
      flush();
      entry = line;
    } else {
      entry += " " + line;
    }
  }
  flush();
  return entries;
}

// The installed manual page is what the program makes of its --help texts,
// and every option, paragraph and synopsis line of --help and of each
// command's --help is in it word for word; groff reads it without a warning.
// README.md is installed beside LICENSE, where the page points.
TEST_F(Installed, TheManualPageSaysWhatHelpSaysAndTheReadmeIsThere) {
  const std::string binary = shell_word((kBuild / "vekpaint").string());
  const Ran man = run_command(binary + " --man");
  ASSERT_EQ(man.status, 0) << man.out;
  EXPECT_EQ(read_file(prefix_ / "share/man/man1/vekpaint.1"), man.out);
  EXPECT_EQ(man.out.find(".TH VEKPAINT 1 "), man.out.find('\n') + 1) << man.out.substr(0, 200);
  const std::string text = man_text(man.out);
  std::size_t entries = 0;
  for (const char* help : {" --help", " convert --help", " show --help", " send --help", " receive --help", " phone --help"}) {
    SCOPED_TRACE(help);
    const Ran usage = run_command(binary + help);
    ASSERT_EQ(usage.status, 0) << usage.out;
    for (const std::string& entry : help_entries(usage.out)) {
      ++entries;
      EXPECT_NE(text.find(entry), std::string::npos) << "not in the manual page: " << entry;
    }
  }
  EXPECT_GT(entries, 40u);
  if (run_command("command -v groff").status == 0) {
    const Ran checked = run_command("groff -man -Tutf8 -ww -z " + shell_word((prefix_ / "share/man/man1/vekpaint.1").string()));
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "") << "groff warns";
  }
  EXPECT_EQ(read_file(prefix_ / "share/doc/vekpaint/README.md"), read_file(kSource / "README.md"));
  EXPECT_EQ(read_file(prefix_ / "share/doc/vekpaint/LICENSE"), read_file(kSource / "LICENSE"));
}

// File managers: xdg-mime tells the types of the installed shared-mime-info
// entry from a file's name and, without one, from its first bytes (the
// install brought the prefix's MIME database up to date); the thumbnailer's
// command line, its %i %o %s filled in as a file manager fills them, writes
// a PNG of the picture at the largest scale that fits the size asked for.
TEST_F(Installed, FileManagersKnowTheFilesAndDrawTheirThumbnails) {
  if (run_command("command -v xdg-mime && command -v gio && command -v update-mime-database").status != 0)
    GTEST_SKIP() << "xdg-mime, gio or update-mime-database is missing (xdg-utils, libglib2.0-bin, "
                    "shared-mime-info: tools/install-deps.sh)";
  const fs::path share = prefix_ / "share";
  ASSERT_TRUE(fs::exists(share / "mime/packages/vekpaint.xml"));
  ASSERT_TRUE(fs::exists(share / "mime/mime.cache")) << "cmake --install runs update-mime-database";
  const fs::path files = home_ / "files";
  fs::create_directories(files);
  const std::string program = shell_word((prefix_ / "bin/vekpaint").string());
  auto make = [&](const std::string& args) {
    const Ran ran = run_command("cd " + shell_word(files.string()) + " && " + program + " " + args);
    ASSERT_EQ(ran.status, 0) << args << "\n" << ran.out;
  };
  const std::string bank = shell_word((share / "vekpaint/VEK.14").string());
  make("convert " + bank + ":A group.ngg");
  make("convert " + bank + ":B operator.NOL --network 262-1");
  fs::copy_file(files / "group.ngg", files / "caller group");
  fs::copy_file(files / "operator.NOL", files / "logo.bin");
  write_file(files / "notes.ngg", "not a picture, but named as one\n");
  write_file(files / "notes.txt", "NGG and NOL, but in words\n");
  struct Type {
    const char* name;
    const char* type;
  };
  const Type types[] = {
      {"group.ngg", "image/x-nokia-ngg"},   {"operator.NOL", "image/x-nokia-nol"}, {"caller group", "image/x-nokia-ngg"},
      {"logo.bin", "image/x-nokia-nol"},     {"notes.ngg", "image/x-nokia-ngg"},    {"notes.txt", "text/plain"},
  };
  // xdg-mime asks gio in a GNOME session, which reads the XDG data dirs.
  const std::string mime_env = "env XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS=" + shell_word(share.string()) +
                               " XDG_DATA_HOME=" + shell_word((home_ / "no-data").string()) + " ";
  for (const Type& t : types) {
    SCOPED_TRACE(t.name);
    const Ran ran = run_command(mime_env + "xdg-mime query filetype " + shell_word((files / t.name).string()));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, std::string(t.type) + "\n");
  }

  const std::string entry = read_file(share / "thumbnailers/vekpaint.thumbnailer");
  EXPECT_EQ(entry.rfind("[Thumbnailer Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nTryExec=vekpaint\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=image/x-nokia-ngg;image/x-nokia-nol;\n"), std::string::npos);
  const std::size_t exec_at = entry.find("\nExec=");
  ASSERT_NE(exec_at, std::string::npos);
  std::vector<std::string> words;
  std::string line = entry.substr(exec_at + 6, entry.find('\n', exec_at + 1) - exec_at - 6);
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t space = std::min(line.find(' ', at), line.size());
    if (space > at) words.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  struct Thumbnail {
    const char* input;
    int size, width, height;
  };
  const Thumbnail thumbnails[] = {
      {"group.ngg", 128, 72, 14}, {"group.ngg", 256, 216, 42}, {"caller group", 256, 216, 42}, {"operator.NOL", 512, 504, 98}};
  for (const Thumbnail& t : thumbnails) {
    SCOPED_TRACE(std::string(t.input) + " " + std::to_string(t.size));
    // A temporary output name without .png, as file managers give, made
    // before the thumbnailer runs as some of them do.
    const fs::path output = home_ / "thumbnail-XXXXXX";
    write_file(output, "");
    std::string command = "cd / && env PATH=" + shell_word((prefix_ / "bin").string()) + ":\"$PATH\"";
    for (const std::string& word : words) {
      const std::string filled = word == "%i"   ? (files / t.input).string()
                                 : word == "%o" ? output.string()
                                 : word == "%s" ? std::to_string(t.size)
                                                : word;
      command += " " + shell_word(filled);
    }
    const Ran ran = run_command(command);
    ASSERT_EQ(ran.status, 0) << command << "\n" << ran.out;
    const std::string png = read_file(output);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    auto big_endian = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    EXPECT_EQ(big_endian(16), static_cast<std::uint32_t>(t.width));
    EXPECT_EQ(big_endian(20), static_cast<std::uint32_t>(t.height));
    // The picture itself, as convert draws it at that scale.
    make("convert " + shell_word(t.input) + " want.png --force --scale " + std::to_string(t.width / 72));
    EXPECT_EQ(png, read_file(files / "want.png"));
    fs::remove(output);
  }
}

// The names of an ELF file's sections ("" entries when it is no 64-bit
// little-endian ELF file).
std::vector<std::string> elf_section_names(const fs::path& path) {
  const std::string file = read_file(path);
  auto number = [&](std::size_t at, int bytes) -> std::uint64_t {
    std::uint64_t v = 0;
    if (at + static_cast<std::size_t>(bytes) > file.size()) return 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
    return v;
  };
  std::vector<std::string> names;
  if (file.size() < 64 || file.compare(0, 4, "\x7F" "ELF") != 0 || file[4] != 2 || file[5] != 1) return names;
  const std::uint64_t offset = number(0x28, 8);
  const std::uint64_t entry_size = number(0x3A, 2), count = number(0x3C, 2), string_index = number(0x3E, 2);
  if (entry_size < 64 || string_index >= count) return names;
  const std::uint64_t strings = number(offset + string_index * entry_size + 0x18, 8);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t name = number(offset + i * entry_size, 4);
    std::size_t at = strings + name;
    if (at >= file.size()) return {};
    names.emplace_back(file.c_str() + at);
  }
  return names;
}

// The installed program carries no debug information, except from a Debug
// build; the build tree's own binary keeps what its build type gives it.
TEST_F(Installed, TheProgramIsStrippedUnlessDebug) {
  const std::vector<std::string> installed = elf_section_names(prefix_ / "bin/vekpaint");
  ASSERT_FALSE(installed.empty()) << "bin/vekpaint is no ELF file";
  const bool debug_info = std::find(installed.begin(), installed.end(), ".debug_info") != installed.end();
  const bool symbols = std::find(installed.begin(), installed.end(), ".symtab") != installed.end();
  if (std::string(VEK_BUILD_TYPE) == "Debug") {
    EXPECT_TRUE(debug_info) << "a Debug build installs its debug information";
  } else {
    EXPECT_FALSE(debug_info) << VEK_BUILD_TYPE << " build installed with debug information";
    EXPECT_FALSE(symbols) << VEK_BUILD_TYPE << " build installed with its symbol table";
    EXPECT_LT(fs::file_size(prefix_ / "bin/vekpaint"), fs::file_size(kBuild / "vekpaint"));
  }
}

// Configuring again rewrites no source, so nothing is rebuilt or relinked:
// the generated source of the libraries without sources of their own is
// compiled once, and after a second configure ninja finds it current.
TEST(Configure, TwiceInARowRebuildsNothing) {
  if (run_command("command -v cmake && command -v ninja").status != 0) GTEST_SKIP() << "no cmake or ninja";
  char pattern[] = "/tmp/vek-configure-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const std::string configure = "env -u CMAKE_CXX_COMPILER_LAUNCHER cmake -S " + shell_word(kSource.string()) +
                                " -B " + shell_word(dir.string()) +
                                " -G Ninja -DVEK_TESTS=OFF -DVEK_BENCH=OFF -DVEK_WINDOW=OFF";
  const std::string objects = "ninja -C " + shell_word(dir.string()) +
                              " CMakeFiles/vekhost.dir/empty.cpp.o";
  Ran ran = run_command(configure);
  ASSERT_EQ(ran.status, 0) << ran.out;
  ran = run_command(objects);
  ASSERT_EQ(ran.status, 0) << ran.out;
  ASSERT_NE(ran.out.find("empty.cpp.o"), std::string::npos) << "the first build compiles it\n" << ran.out;
  const auto written = fs::last_write_time(dir / "empty.cpp");
  ran = run_command(configure);
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(fs::last_write_time(dir / "empty.cpp"), written);
  ran = run_command(objects);
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out.find("Building"), std::string::npos) << "rebuilt after configuring again:\n" << ran.out;
  fs::remove_all(dir);
}

// A build without the window installs no desktop entry and no icon (there
// is no window to start), but the program, its files, the manual page and
// README.md; the default build installs the desktop entry too.
TEST(Configure, WithoutTheWindowNoDesktopEntry) {
  if (run_command("command -v cmake").status != 0) GTEST_SKIP() << "no cmake";
  char pattern[] = "/tmp/vek-nowindow-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const Ran ran = run_command("env -u CMAKE_CXX_COMPILER_LAUNCHER cmake -S " + shell_word(kSource.string()) + " -B " +
                              shell_word(dir.string()) + " -G Ninja -DVEK_TESTS=OFF -DVEK_BENCH=OFF -DVEK_WINDOW=OFF");
  ASSERT_EQ(ran.status, 0) << ran.out;
  const std::string rules = read_file(dir / "cmake_install.cmake");
  for (const char* absent : {"vekpaint.desktop", "vekpaint.svg"}) EXPECT_EQ(rules.find(absent), std::string::npos) << absent;
  for (const char* present : {"vekpaint-launch", "VEK.14", "README.md", "--man"})
    EXPECT_NE(rules.find(present), std::string::npos) << present;
  EXPECT_NE(read_file(kBuild / "cmake_install.cmake").find("vekpaint.desktop"), std::string::npos)
      << "the build with the window has its desktop entry";
  fs::remove_all(dir);
}

// The shipped vek.ini, read as the program reads it: its notes change
// nothing, and each setting in it can be changed where it stands.
TEST(ShippedVekIni, GivesTheDefaultsAndEachSettingCanBeChangedInPlace) {
  const std::string shipped = read_file(kSource / "data/vek.ini");
  ASSERT_FALSE(shipped.empty());
  struct Case {
    const char* from;
    const char* to;
    std::uint16_t com_index;
    std::uint16_t printer_on;
    std::int16_t color_off, color_on;
  };
  const Case cases[] = {
      {"", "", 1, 0, 10, 0},  // as shipped
      {"COMPORT=2", "COMPORT=4", 3, 0, 10, 0},
      {"COMPORT=2", "COMPORT=1", 0, 0, 10, 0},
      {"PRINTER=0", "PRINTER=1", 1, 1, 10, 0},
      {"COLOR0=10", "COLOR0=12", 1, 0, 12, 0},
      {"COLOR1=0", "COLOR1=7", 1, 0, 10, 7},
  };
  const fs::path previous = fs::current_path();
  char pattern[] = "/tmp/vek-ini-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::current_path(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = shipped;
    if (*c.from) {
      const std::size_t at = text.find(std::string(c.from) + "\n");
      ASSERT_NE(at, std::string::npos) << c.from << " is not a line of its own";
      text.replace(at, std::string(c.from).size(), c.to);
    }
    write_file(dir / "vek.ini", text);
    pc::Machine m;
    reset_app_state();
    app.com_index = 9;  // load_config sets every one of them
    app.printer_on = 9;
    load_config();
    EXPECT_EQ(app.com_index, c.com_index);
    EXPECT_EQ(app.printer_on, c.printer_on);
    EXPECT_EQ(app.color_off, c.color_off);
    EXPECT_EQ(app.color_on, c.color_on);
  }
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace
