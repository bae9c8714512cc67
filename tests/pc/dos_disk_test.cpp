// The data directory as a confinement for links, and the disk that fills up
// or fails: what DOS files, text streams and the printer stream do then.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc_test_support.h"

namespace {

namespace fs = std::filesystem;
using pc::Machine;
using pc_test::read_file;
using pc_test::write_file;

// The data directory "data" with a file and a subdirectory, beside a
// directory "outside" whose files no link may reach.
class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the change into "data", so paths built from root are absolute and stay valid
    // after it.
    root = fs::current_path();
    fs::create_directories("data/sub");
    fs::create_directories("outside");
    write_file("outside/secret.14", "outside");
    write_file("data/B.14", "inside");
    write_file("data/sub/C.14", "below");
    fs::current_path("data");
  }
  // Runs before the fixture's members are destroyed, so dir goes away with the working directory
  // back where it was.
  void TearDown() override { fs::current_path(root); }
  // Returns the names in the order the search yields them, without sorting, so a comparison with
  // its result also checks that order.
  std::vector<std::string> listed(const char* pattern) {
    pc::FindData fd;
    std::vector<std::string> got;
    for (int r = pc::dos_findfirst(pattern, &fd, 0); r == 0; r = pc::dos_findnext(&fd)) got.emplace_back(fd.name);
    return got;
  }
  pc_test::ScratchDir dir;
  fs::path root;
  Machine m;
};

TEST_F(Confined, ALinkIsFollowedOnlyToAFileInsideTheDataDirectory) {
  struct Case {
    const char* name;
    std::string target;
    const char* reads;  // what the link reads as; nullptr: missing
  };
  const std::string outside = (root / "outside" / "secret.14").string();
  const std::vector<Case> cases = {
      {"REL.14", "B.14", "inside"},
      {"SUB.14", "sub/C.14", "below"},
      {"ABS.14", (root / "data" / "B.14").string(), "inside"},
      {"CHAIN.14", "REL.14", "inside"},
      {"UP.14", "../outside/secret.14", nullptr},
      {"FAR.14", outside, nullptr},
      {"ROUND.14", "../data/../outside/secret.14", nullptr},
      {"VIA.14", "UP.14", nullptr},                         // a link inside to a link out
      {"NEW.14", (root / "outside" / "new.14").string(), nullptr},  // leads to nothing yet
      {"DIR.14", "sub", nullptr},
  };
  // A symbolic link can be made before its target exists, which NEW.14 depends on.
  for (const Case& c : cases) fs::create_symlink(c.target, c.name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same link is tried four ways: plain open, text read, text append and open with create.
    // Each must agree on whether the file is there.
    const int h = pc::dos_open(c.name, pc::kOpenReadWrite);
    pc::TextFile* t = pc::text_open(c.name, "r");
    pc::TextFile* a = pc::text_open(c.name, "a");
    const int created = pc::dos_open(c.name, pc::kOpenReadWrite | pc::kOpenCreate);
    if (c.reads) {
      ASSERT_GE(h, 0);
      char buf[16] = {};
      // This read comes after the append and create opens, so it also shows that neither of them
      // emptied the existing file.
      EXPECT_EQ(pc::dos_read(h, buf, sizeof buf - 1), static_cast<int>(std::strlen(c.reads)));
      EXPECT_STREQ(buf, c.reads);
      EXPECT_NE(t, nullptr);
      EXPECT_NE(a, nullptr);
      EXPECT_GE(created, 0);
    } else {
      EXPECT_EQ(h, -1) << "a refused link is a missing file";
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(created, -1) << "and nothing is made through it";
    }
    // A refused open gave -1, which is no handle to close.
    for (int handle : {h, created}) {
      if (handle >= 0) pc::dos_close(handle);
    }
    for (pc::TextFile* f : {t, a}) {
      if (f) pc::text_close(f);
    }
  }
  // Writing through a link inside changes the file it names.
  const int h = pc::dos_open("ABS.14", pc::kOpenReadWrite);
  ASSERT_GE(h, 0);
  // Two bytes at offset 0 replace the start of "inside" and leave the rest, giving "INside".
  EXPECT_EQ(pc::dos_write(h, "IN", 2), 2);
  pc::dos_close(h);
  EXPECT_EQ(read_file("B.14"), "INside");
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_FALSE(fs::exists(root / "outside" / "new.14"));
  EXPECT_TRUE(fs::is_symlink("NEW.14")) << "the name stays what it was";
  // The browser lists what may be opened, and no more.
  EXPECT_EQ(listed("*.14"), (std::vector<std::string>{"ABS.14", "B.14", "CHAIN.14", "REL.14", "SUB.14"}));
}

TEST_F(Confined, PrinterFileInTheDataDirectoryIsConfinedAndAGivenPathIsTheUsers) {
  // With no printer path set by the test, the print goes to printer.txt in the data directory,
  // where a link leading out is refused as it is for DOS files.
  fs::create_symlink("../outside/secret.14", "printer.txt");
  EXPECT_EQ(pc::printer_write("x\n"), -1);
  EXPECT_EQ(read_file((root / "outside" / "secret.14").string()), "outside");
  m.config.printer = (root / "outside" / "paper.txt").string();
  EXPECT_EQ(pc::printer_write("x\n"), 0);
  // The print stream turns "\n" into "\r\n", as a DOS text stream does.
  EXPECT_EQ(read_file(m.config.printer), "x\r\n");
}

TEST_F(Confined, APrinterFileThatIsNoRegularFileTakesNoPrintAndNeverWaits) {
  // Opening a fifo for writing normally blocks until someone opens it for reading, so a plain open
  // here would hang the program.
  ASSERT_EQ(::mkfifo("printer.txt", 0600), 0);
  {
    // The reader turns up later, so a print that waits is released and the test fails instead of
    // hanging. came() tells the two outcomes apart.
    pc_test::FifoOpenedLater reader("printer.txt", O_RDONLY);
    EXPECT_EQ(pc::printer_write("x\n"), -1);
    EXPECT_FALSE(reader.came()) << "the print waited for a reader of printer.txt";
  }
  // A fifo the user named is the user's: without a reader the print fails at
  // once, with one it goes there.
  const std::string given = (root / "outside" / "paper").string();
  ASSERT_EQ(::mkfifo(given.c_str(), 0600), 0);
  m.config.printer = given;
  {
    pc_test::FifoOpenedLater reader(given, O_RDONLY);
    EXPECT_EQ(pc::printer_write("x\n"), -1);
    EXPECT_FALSE(reader.came()) << "the print waited for a reader of " << given;
  }
  // O_NONBLOCK lets the read end open with no writer present. Without it this call would block,
  // since the writer is the next statement of the same thread.
  const int fd = ::open(given.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pc::printer_write("y\n"), 0);
  char got[8] = {};
  // Three bytes, because "y\n" arrives as y, CR, LF. The zeroed buffer leaves a terminator for the
  // string comparison.
  EXPECT_EQ(::read(fd, got, sizeof got), 3);
  EXPECT_STREQ(got, "y\r\n");
  ::close(fd);
}

class Disk : public ::testing::Test {
 protected:
  pc_test::ScratchDir dir;
  Machine m;
};

TEST_F(Disk, AFullDiskTakesWhatFitsAndBytesOverOldOnesNeedNoRoom) {
  write_file("VEK.14", "0123456789");
  // Counts the bytes by which files may still grow; a write over existing bytes takes nothing from
  // it.
  m.config.disk_free = 4;
  int h = pc::dos_open("VEK.14", pc::kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(pc::dos_seek(h, 8, SEEK_SET), 8);
  // The file is 10 bytes long and the write starts at 8, so 2 bytes replace old ones and 4 use up
  // the free room. The count returned is 6 of 8 and the file is now 14 long.
  EXPECT_EQ(pc::dos_write(h, "abcdefgh", 8), 6) << "two over old bytes, four that grow the file";
  EXPECT_EQ(m.config.disk_free, 0);
  // The position is at the end of the file, so even one byte would need room. A write that places
  // nothing gives -1, not a short count of 0.
  EXPECT_EQ(pc::dos_write(h, "z", 1), -1) << "the disk is full";
  EXPECT_EQ(pc::dos_seek(h, 0, SEEK_SET), 0);
  EXPECT_EQ(pc::dos_write(h, "ABCDEFGHIJKLMN", 14), 14) << "all over old bytes";
  // A write of no bytes makes the file end where it stands.
  EXPECT_EQ(pc::dos_seek(h, 5, SEEK_SET), 5);
  // Cuts the 14-byte file at offset 5, which leaves "ABCDE".
  EXPECT_EQ(pc::dos_write(h, nullptr, 0), 0);
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(read_file("VEK.14"), "ABCDE");

  m.config.disk_faulty = true;
  h = pc::dos_open("VEK.14", pc::kOpenReadWrite);
  ASSERT_GE(h, 0);
  // The byte would go over the old "A" and need no room, so the failure comes from the fault and
  // not from a full disk.
  EXPECT_EQ(pc::dos_write(h, "x", 1), -1) << "a faulty disk takes nothing";
  pc::dos_close(h);
  EXPECT_EQ(read_file("VEK.14"), "ABCDE");
}

TEST_F(Disk, ATextStreamFailsAtTheWriteTheDiskRefusesAndSaysSoAtTheClose) {
  // "ab\n" takes 4 bytes on disk because of the added CR, leaving 2. "cd\n" needs 4 as well, so it
  // fails as a whole instead of writing the 2 that fit.
  m.config.disk_free = 6;
  pc::TextFile* f = pc::text_open("vek.rec", "a+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pc::text_puts("ab\n", f), 0);
  EXPECT_EQ(read_file("vek.rec"), "ab\r\n") << "on the disk at once";
  EXPECT_EQ(pc::text_printf(f, "%s\n", "cd"), -1);
  EXPECT_EQ(read_file("vek.rec"), "ab\r\n") << "a write is all or nothing";
  // The stream remembers the failed write, so a caller that checks just the close still learns of
  // the loss.
  EXPECT_EQ(pc::text_close(f), EOF);
  // The error belongs to the stream that met it: a new one on the same file starts without it,
  // though the disk is as full as before.
  f = pc::text_open("vek.rec", "a");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pc::text_close(f), 0) << "a stream that wrote nothing closes fine";
}

TEST_F(Disk, DeleteRemovesTheNameNeverWhatALinkNames) {
  write_file("keep.txt", "kept");
  fs::create_symlink("keep.txt", "VEK.DAT");
  // The lower-case name finds VEK.DAT, as DOS names ignore case.
  EXPECT_EQ(pc::dos_delete("vek.dat"), 0);
  EXPECT_FALSE(fs::is_symlink("VEK.DAT"));
  EXPECT_EQ(read_file("keep.txt"), "kept");
  EXPECT_EQ(pc::dos_delete("VEK.DAT"), -1);
  EXPECT_EQ(pc::dos_delete("../keep.txt"), -1);
}

// A leading "|" sends the print to a command. "false" fails, and "true" succeeds without reading
// its input, so the print has to fail in both cases. "cat" reads everything. A disk_free of -1
// sets no limit.
TEST_F(Disk, APrintThatDoesNotReachThePrinterFails) {
  struct Case {
    const char* printer;
    long long disk_free;
    int result;
  };
  const std::string big(200000, 'p');  // more than a pipe holds
  for (const Case c : {Case{"printer.txt", 0, -1}, Case{"printer.txt", -1, 0}, Case{"|false", -1, -1},
                       Case{"|true", -1, -1}, Case{"|cat > /dev/null", -1, 0}}) {
    SCOPED_TRACE(c.printer);
    m.config.printer = c.printer;
    m.config.disk_free = c.disk_free;
    EXPECT_EQ(pc::printer_write(big.c_str()), c.result) << "and no SIGPIPE ends the program";
  }
  // One copy exactly: the attempt on the full disk left no part behind, and the later cases print
  // to commands, not to this file.
  EXPECT_EQ(read_file("printer.txt").size(), big.size());
}

TEST_F(Disk, ThePrinterCopyInMemoryKeepsItsLatestBytes) {
  m.config.printer = "";
  const std::string chunk(1000, 'a');
  // These prints add up to 100,000 bytes, more than the copy holds, so its oldest bytes must be
  // dropped to make room.
  for (int i = 0; i < 100; ++i) pc::printer_write(chunk.c_str());
  pc::printer_write("the end");
  EXPECT_EQ(m.printer_output.size(), Machine::kPrinterTail);
  // The last print is 7 bytes long and must stand complete at the end, which shows that the front
  // is what gets cut.
  EXPECT_EQ(m.printer_output.substr(m.printer_output.size() - 7), "the end");
}

}  // namespace
