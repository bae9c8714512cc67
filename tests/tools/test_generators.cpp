// The generators of the committed data and sources: --check says whether
// the committed output is what the generator makes, and writes nothing.
// Each runs on a copy of the tree, so a stale output can be made on purpose.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the tree with its bytes, to see that nothing was written.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Comparing two of these maps finds added, removed and changed files alike. Times and empty
  // directories do not count.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = slurp(e.path());
  }
  return files;
}

class GeneratorCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vek_generators_XXXXXX";
    // mkdtemp writes the final name into its argument, so that has to be an array and not a
    // literal. If it fails, root_ stays empty and TearDown has nothing to remove.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    const fs::path source = VEK_SOURCE_DIR;
    fs::copy(source / "tools", root_ / "tools", fs::copy_options::recursive);
    fs::copy(source / "data", root_ / "data", fs::copy_options::recursive);
    for (const char* p : {"src/help/help_pages.cpp", "src/dialogs/network_code_page.cpp", "src/pc/font_data.cpp"}) {
      fs::create_directories((root_ / p).parent_path());
      fs::copy_file(source / p, root_ / p);
    }
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so trouble in cleaning up does not change the
    // test's result.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  int check(const std::string& tool) const {
    // Without PYTHONDONTWRITEBYTECODE, Python could leave __pycache__ directories in the copied
    // tree, and the snapshots would take them for something the generator wrote.
    const std::string command =
        "cd '" + root_.string() + "' && PYTHONDONTWRITEBYTECODE=1 python3 tools/" + tool + " --check >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A shell ended by a signal gives -1,
    // which matches neither of the expected results 0 and 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path root_;
};

struct Generator {
  const char* tool;
  const char* output;  // a committed output it makes
};

TEST_F(GeneratorCheck, PassesOnTheCommittedTreeAndFailsWithoutWritingWhenAnOutputIsStale) {
  const Generator generators[] = {
      {"make_bank.py", "data/VEK.14"},
      {"make_cp437_fonts.py", "src/pc/font_data.cpp"},
      {"make_font.py", "data/VEK.15"},
      {"make_pages.py", "src/help/help_pages.cpp"},
      {"make_pages.py", "src/dialogs/network_code_page.cpp"},
  };
  // make_pages.py is listed twice because it has two outputs, and each must be noticed when it
  // alone is stale.
  for (const Generator& g : generators) {
    SCOPED_TRACE(std::string(g.tool) + " " + g.output);
    const auto before = snapshot(root_);
    EXPECT_EQ(check(g.tool), 0) << "the committed output is current";
    EXPECT_EQ(snapshot(root_), before) << "--check wrote something";

    const fs::path output = root_ / g.output;
    const std::string good = slurp(output);
    std::string stale = good;
    // Flips one bit in the middle and keeps the size, so only a comparison of the contents can
    // find the difference.
    stale[stale.size() / 2] = static_cast<char>(stale[stale.size() / 2] ^ 0x01);
    std::ofstream(output, std::ios::binary | std::ios::trunc) << stale;
    // Taken after the damage, so a generator that quietly repaired the file would show up as a
    // change.
    const auto spoiled = snapshot(root_);
    EXPECT_EQ(check(g.tool), 1) << "a stale output fails the check";
    EXPECT_EQ(snapshot(root_), spoiled) << "--check mended or wrote something";

    fs::remove(output);
    EXPECT_EQ(check(g.tool), 1) << "a missing output fails the check";
    EXPECT_FALSE(fs::exists(output)) << "--check made the output";
    // Puts the good bytes back, since the next round begins by expecting a current tree. The
    // temporary stream closes at the end of the statement, so the file is complete by then.
    std::ofstream(output, std::ios::binary | std::ios::trunc) << good;
  }
}

}  // namespace
