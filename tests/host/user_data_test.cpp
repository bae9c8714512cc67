// The per-user data directory: where it is, and how it is filled from the
// shipped files without ever replacing the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "host/user_data.h"
#include "host_test_util.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into old_ before the variable changes, because setenv and unsetenv may
  // invalidate the pointer getenv returned. The name is kept as a bare pointer, so it must outlive
  // the object; the tests here pass string literals.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      // An empty old_ means the variable did not exist before, which is not the same as being set
      // to "", so it is removed again.
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after its scope has ended.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserData, TheDirectoryFollowsTheXdgRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string dir;  // "" for none
  };
  // XDG_DATA_HOME counts only as an absolute path. Unset, empty or relative, it gives way to HOME,
  // and an empty HOME is as good as none.
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/vekpaint"},
      {std::nullopt, "/home/u", "/home/u/.local/share/vekpaint"},
      {"", "/home/u", "/home/u/.local/share/vekpaint"},
      {"relative/data", "/home/u", "/home/u/.local/share/vekpaint"},
      {"/x/data", std::nullopt, "/x/data/vekpaint"},
      {std::nullopt, std::nullopt, ""},
      {"relative", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
    std::string error;
    EXPECT_EQ(user_data_directory(error).string(), c.dir);
    // The error text must be filled exactly when no directory is found: "/x/data/vekpaint" needs
    // it empty, "" needs a message.
    EXPECT_EQ(error.empty(), !c.dir.empty()) << error;
  }
}

class FillDataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(shipped());
    for (const std::string& name : shipped_file_names()) {
      host_test::write_text((shipped() / name).string(), "shipped " + name);
      // With read-only sources, a copy that merely took over the mode 0444 would fail the
      // owner_write check below.
      fs::permissions(shipped() / name, fs::perms(0444));  // as installed by root
    }
  }
  fs::path shipped() const { return scratch.path() / "share"; }
  // SetUp makes none of these levels, so filling has to create the whole chain of parents.
  fs::path data() const { return scratch.path() / "home/.local/share/vekpaint"; }
  host_test::ScratchDir scratch;
};

TEST_F(FillDataDirectory, MakesTheDirectoryWithWritableCopies) {
  std::string error;
  ASSERT_TRUE(fill_data_directory(data(), shipped(), error)) << error;
  EXPECT_EQ(host_test::listing(data()), (std::vector<std::string>{"VEK.14", "VEK.15", "vek.ini"}));
  for (const std::string& name : shipped_file_names()) {
    EXPECT_EQ(host_test::read_text((data() / name).string()), "shipped " + name);
    EXPECT_NE(fs::status(data() / name).permissions() & fs::perms::owner_write, fs::perms::none) << name;
  }
  EXPECT_TRUE(is_data_directory(data()));
  EXPECT_FALSE(is_data_directory(shipped() / "nothing"));
}

TEST_F(FillDataDirectory, NeverReplacesTheUsersFilesInAnyCase) {
  fs::create_directories(data());
  host_test::write_text((data() / "vek.14").string(), "my bank");
  host_test::write_text((data() / "VEK.INI").string(), "my settings");
  std::string error;
  ASSERT_TRUE(fill_data_directory(data(), shipped(), error)) << error;
  // The names match without regard to case: vek.14 stands in for VEK.14 and VEK.INI for vek.ini,
  // so VEK.15 is the one file added.
  EXPECT_EQ(host_test::listing(data()), (std::vector<std::string>{"VEK.15", "VEK.INI", "vek.14"}));
  EXPECT_EQ(host_test::read_text((data() / "vek.14").string()), "my bank");
  EXPECT_EQ(host_test::read_text((data() / "VEK.INI").string()), "my settings");
  EXPECT_TRUE(is_data_directory(data())) << "vek.14 is a bank too";

  // Nothing shipped (a program without its share/vekpaint): the directory
  // is made, nothing copied.
  const fs::path empty = scratch.path() / "other";
  ASSERT_TRUE(fill_data_directory(empty, {}, error)) << error;
  EXPECT_TRUE(fs::is_empty(empty));
}

TEST_F(FillDataDirectory, ADirectoryThatCannotBeMadeIsNamed) {
  // A regular file where a parent directory is needed makes creation fail even for root, which a
  // permission bit would not.
  host_test::write_text((scratch.path() / "file").string(), "");
  std::string error;
  EXPECT_FALSE(fill_data_directory(scratch.path() / "file/vekpaint", shipped(), error));
  EXPECT_NE(error.find("file/vekpaint"), std::string::npos) << error;
}

// The binary in the build tree fills from the source tree's data/; one
// elsewhere from the share/vekpaint beside its ../share.
TEST(UserData, TheShippedFilesOfTheBuildTreeAndOfAnInstall) {
  EXPECT_EQ(shipped_data_directory(fs::path(VEK_BINARY_DIR) / "vekpaint"), fs::path(VEK_SOURCE_DIR) / "data");
  host_test::ScratchDir prefix;
  // The program's path need not exist, as bin is never made here; the answer depends on
  // share/vekpaint, and an empty directory of that name is enough below.
  EXPECT_EQ(shipped_data_directory(prefix.path() / "bin/vekpaint"), fs::path()) << "nothing installed there";
  fs::create_directories(prefix.path() / "share/vekpaint");
  EXPECT_EQ(shipped_data_directory(prefix.path() / "bin/vekpaint"), prefix.path() / "share/vekpaint");
}

}  // namespace
}  // namespace host
