// Files the host reads for itself: a regular file of at most a given size,
// never a wait on a fifo or a device, and a name of the data directory found
// and confined as DOS finds and confines its files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/host_files.h"
#include "pc_test_support.h"

namespace {

namespace fs = std::filesystem;
using pc::HostRead;
using pc_test::write_file;

// The data directory "data" beside a directory "outside".
class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::current_path();
    fs::create_directories("data/sub");
    fs::create_directories("outside");
    write_file("outside/secret.ngg", "outside");
    write_file("data/sub/below.ngg", "below");
    write_file("data/inside.ngg", "inside");
    fs::current_path("data");
  }
  void TearDown() override { fs::current_path(root); }
  pc_test::ScratchDir dir;
  fs::path root;
};

TEST_F(HostFiles, OnlyARegularFileOfAtMostTheLimitIsRead) {
  ASSERT_EQ(::mkfifo("fifo.ngg", 0600), 0);
  fs::create_directory("dir.ngg");
  write_file("big.ngg", std::string(101, 'x'));
  write_file("full.ngg", std::string(100, 'x'));
  fs::create_symlink("/dev/zero", "zero.ngg");
  fs::create_symlink("inside.ngg", "link.ngg");
  struct Case {
    const char* path;
    HostRead result;
    const char* error;  // the message, or the bytes read
  };
  for (const Case& c : {Case{"inside.ngg", HostRead::Done, "inside"}, Case{"link.ngg", HostRead::Done, "inside"},
                        Case{"full.ngg", HostRead::Done, nullptr},
                        Case{"big.ngg", HostRead::Refused, "'big.ngg' is larger than 100 bytes"},
                        Case{"fifo.ngg", HostRead::Refused, "'fifo.ngg' is not a regular file"},
                        Case{"zero.ngg", HostRead::Refused, "'zero.ngg' is not a regular file"},
                        Case{"dir.ngg", HostRead::Refused, "'dir.ngg' is a directory"},
                        Case{"none.ngg", HostRead::Missing, "cannot open 'none.ngg': No such file or directory"}}) {
    SCOPED_TRACE(c.path);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_EQ(pc::read_host_file(c.path, 100, bytes, error), c.result);
    if (c.result == HostRead::Done) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.error ? c.error : std::string(100, 'x'));
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(bytes.empty());
    }
  }
  // A path the host was given may lead anywhere.
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_EQ(pc::read_host_file("../outside/secret.ngg", 100, bytes, error), HostRead::Done);
}

TEST_F(HostFiles, ADataFileIsFoundInAnyCaseAndALinkCountsOnlyInside) {
  struct Case {
    const char* name;      // in the data directory
    std::string link;      // what it is a link to; empty: a file holding "own"
    HostRead result;
    const char* content;   // or the message
  };
  const std::string outside = (root / "outside" / "secret.ngg").string();
  const std::vector<Case> cases = {
      {"Phone.NGG", "", HostRead::Done, "own"},
      {"phone.ngg", "sub/below.ngg", HostRead::Done, "below"},
      {"phone.ngg", "../outside/secret.ngg", HostRead::Refused,
       "'phone.ngg' is a link that leads out of its directory or to nothing"},
      {"PHONE.ngg", outside, HostRead::Refused,
       "'PHONE.ngg' is a link that leads out of its directory or to nothing"},
      {"phone.ngg", "gone.ngg", HostRead::Refused,
       "'phone.ngg' is a link that leads out of its directory or to nothing"},
      {"phone.ngg", "sub", HostRead::Refused, "'phone.ngg' is a directory"},
      {"other.ngg", "", HostRead::Missing, "no phone.ngg in the data directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.link);
    if (c.link.empty()) {
      write_file(c.name, "own");
    } else {
      fs::create_symlink(c.link, c.name);
    }
    std::vector<std::uint8_t> bytes;
    std::string found, error;
    EXPECT_EQ(pc::read_data_file("phone.ngg", 100, bytes, found, error), c.result);
    if (c.result == HostRead::Done) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
      EXPECT_EQ(found, c.name);
    } else {
      EXPECT_EQ(error, c.content);
    }
    fs::remove(c.name);
  }
  // Of names that differ only in case, the first in byte order; the exact
  // name before them all.
  write_file("pHONE.NGG", "second");
  write_file("PHone.ngg", "first");
  std::vector<std::uint8_t> bytes;
  std::string found, error;
  ASSERT_EQ(pc::read_data_file("phone.ngg", 100, bytes, found, error), HostRead::Done);
  EXPECT_EQ(found, "PHone.ngg");
  write_file("phone.ngg", "exact");
  ASSERT_EQ(pc::read_data_file("phone.ngg", 100, bytes, found, error), HostRead::Done);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "exact");
}

}  // namespace
