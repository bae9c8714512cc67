// DOS files, text streams, find first/next, the printer, the far heap and the
// C runtime's random generator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc_test_support.h"

namespace {

using pc::Machine;
using pc_test::read_file;
using pc_test::write_file;

class DosTest : public ::testing::Test {
 protected:
  // The scratch directory is built before the machine and removed after it.
  pc_test::ScratchDir dir;
  Machine m;
};

TEST_F(DosTest, BinaryReadWriteSeek) {
  const int h = pc::dos_open("VEK.DAT", pc::kOpenReadWrite | pc::kOpenCreate);
  ASSERT_GE(h, 0);
  // The length is given because the text holds a zero byte, where a plain literal would end: seven
  // bytes would shrink by the zero and the z.
  const std::string bytes("a\nb\r\n\x1A\x00z", 8);
  EXPECT_EQ(pc::dos_write(h, bytes.data(), static_cast<unsigned>(bytes.size())), 8);
  // Reading and writing share one position, which stands at 8 after the write.
  EXPECT_EQ(pc::dos_seek(h, 0, SEEK_SET), 0);
  char buf[16] = {};
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 8) << "no translation, no stop at Ctrl-Z";
  EXPECT_EQ(std::string(buf, 8), bytes);
  // The end of the file is a count of 0, not the -1 of an error.
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 0);
  // Two back from the end of 8 bytes is 6; one on from there is 7. The result is the new position
  // from the start.
  EXPECT_EQ(pc::dos_seek(h, -2, SEEK_END), 6);
  EXPECT_EQ(pc::dos_seek(h, 1, SEEK_CUR), 7);
  EXPECT_EQ(pc::dos_seek(h, 0, 99), -1);
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(read_file("VEK.DAT"), bytes);
  // A closed handle and handles never opened are refused.
  for (int bad : {h, -1, 0, 4, 1000}) {
    EXPECT_EQ(pc::dos_read(bad, buf, 1), -1) << bad;
    EXPECT_EQ(pc::dos_write(bad, buf, 1), -1) << bad;
    EXPECT_EQ(pc::dos_seek(bad, 0, SEEK_SET), -1) << bad;
    EXPECT_EQ(pc::dos_close(bad), -1) << bad;
  }
}

TEST_F(DosTest, CreateNeverTruncatesAndMissingFilesAreNotCreatedWithoutTheFlag) {
  write_file("vek.dat", "\x01\x02\x03\x04");
  int h = pc::dos_open("VEK.DAT", pc::kOpenReadWrite | pc::kOpenCreate);
  ASSERT_GE(h, 0);
  // One byte is written at position 0, so the other three survive only if opening with the create
  // flag left the contents alone.
  EXPECT_EQ(pc::dos_write(h, "\x09", 1), 1);
  pc::dos_close(h);
  EXPECT_EQ(read_file("vek.dat"), "\x09\x02\x03\x04") << "same file, found without regard to case";
  EXPECT_EQ(pc::dos_open("MISSING.14", pc::kOpenReadWrite), -1);
  EXPECT_FALSE(std::filesystem::exists("MISSING.14"));
  h = pc::dos_open("NEW.14", pc::kOpenWrite | pc::kOpenCreate);
  ASSERT_GE(h, 0);
  pc::dos_close(h);
  struct stat st{};
  ASSERT_EQ(::stat("NEW.14", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // A file made without the owner's write bit would be refused the next time an ordinary user
  // opened it for writing.
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(DosTest, NamesAreMatchedWithoutRegardToCaseExactNameFirst) {
  write_file("Pic.Ngg", "mixed");
  write_file("a.txt", "lower");
  write_file("A.TXT", "upper");
  struct Case {
    const char* name;
    const char* content;
  };
  // "A.txt" has no exact match and two that differ in case; A.TXT wins because capitals come first
  // in byte order.
  const Case cases[] = {{"PIC.NGG", "mixed"}, {"pic.ngg", "mixed"}, {"a.txt", "lower"}, {"A.TXT", "upper"}, {"A.txt", "upper"}};
  for (const Case& c : cases) {
    const int h = pc::dos_open(c.name, pc::kOpenReadWrite);
    ASSERT_GE(h, 0) << c.name;
    char buf[8] = {};
    // Each content is five letters, so reading up to 8 leaves zeros behind it as the terminator.
    EXPECT_EQ(pc::dos_read(h, buf, 8), 5);
    EXPECT_STREQ(buf, c.content) << c.name;
    pc::dos_close(h);
  }
}

TEST_F(DosTest, NamesThatAreNotPlainNamesAreRefused) {
  std::filesystem::create_directory("sub");
  write_file("sub/inner.dat", "x");
  // A backslash is an ordinary character in a host file name, so it has to be refused as a
  // separator by rule. The last name has no separator at all but is a directory.
  for (const char* name : {"", ".", "..", "../escape.dat", "sub/inner.dat", "sub\\inner.dat", "/etc/passwd", "sub"}) {
    EXPECT_EQ(pc::dos_open(name, pc::kOpenRead), -1) << name;
    EXPECT_EQ(pc::dos_open(name, pc::kOpenReadWrite | pc::kOpenCreate), -1) << name;
    EXPECT_EQ(pc::text_open(name, "r"), nullptr) << name;
    // Append mode creates missing files, so it needs the same refusal as the create flag.
    EXPECT_EQ(pc::text_open(name, "a"), nullptr) << name;
  }
  EXPECT_EQ(pc::dos_open(nullptr, pc::kOpenRead), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.dat"));
}

TEST_F(DosTest, AFileTheUserMayNotWriteCountsAsMissingEvenForRoot) {
  // The kernel lets root write to a file of mode 0444, so the refusals below must come from
  // looking at the permission bits.
  write_file("VEK.14", "bank", 0444);
  EXPECT_EQ(pc::dos_open("VEK.14", pc::kOpenReadWrite), -1);
  EXPECT_EQ(pc::dos_open("VEK.14", pc::kOpenWrite), -1);
  EXPECT_EQ(pc::dos_open("vek.14", pc::kOpenReadWrite | pc::kOpenCreate), -1);
  EXPECT_EQ(pc::text_open("VEK.14", "a"), nullptr);
  EXPECT_EQ(read_file("VEK.14"), "bank");
  const int h = pc::dos_open("VEK.14", pc::kOpenRead);
  ASSERT_GE(h, 0) << "reading is allowed";
  pc::dos_close(h);
  write_file("group.ngg", "g", 0464);  // writable by the group only
  const int g = pc::dos_open("GROUP.NGG", pc::kOpenReadWrite);
  // For an ordinary user who owns the file the owner's bits decide, and 0464 gives the owner no
  // write bit, so the open fails; root gets a handle. The expected result therefore depends on who
  // runs the test.
  EXPECT_EQ(g >= 0, ::geteuid() == 0) << "root decides by any write bit";
  if (g >= 0) pc::dos_close(g);
}

TEST_F(DosTest, TwentyHandlesAtMost) {
  write_file("F.DAT", "x");
  std::vector<int> handles;
  for (int i = 0; i < 20; ++i) {
    // The same file is opened again and again: the limit counts handles, not files.
    const int h = pc::dos_open("F.DAT", pc::kOpenRead);
    ASSERT_GE(h, 0) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(pc::dos_open("F.DAT", pc::kOpenRead), -1);
  pc::dos_close(handles[7]);
  // With one slot free, the new handle must be that slot's number.
  EXPECT_EQ(pc::dos_open("F.DAT", pc::kOpenRead), handles[7]);
}

TEST_F(DosTest, TextStreamsTranslateLineEnds) {
  pc::TextFile* f = pc::text_open("vek.rec", "a");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(pc::text_puts("one\ntwo\n", f), 0);
  // The count is taken before translation: "3:x\n" is 4 characters, though 5 bytes reach the file.
  EXPECT_EQ(pc::text_printf(f, "%d:%s\n", 3, "x"), 4);
  pc::text_close(f);
  EXPECT_EQ(read_file("vek.rec"), "one\r\ntwo\r\n3:x\r\n");
  f = pc::text_open("VEK.REC", "a+");  // appends to the same file
  ASSERT_NE(f, nullptr);
  pc::text_puts("end", f);
  pc::text_close(f);
  EXPECT_EQ(read_file("vek.rec"), "one\r\ntwo\r\n3:x\r\nend");

  // The literal is split after \x1A because the C of COLOR0 is a hex digit and would be read as
  // part of the escape.
  write_file("vek.ini", "COMPORT=1\r\nlone\rcr\nPRINTER=1\r\n\x1A" "COLOR0=3\r\n");
  f = pc::text_open("VEK.INI", "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  std::vector<std::string> lines;
  while (pc::text_gets(line, sizeof line, f)) lines.emplace_back(line);
  // Only a carriage return before a line feed is dropped; the lone one stays inside its line.
  // COLOR0 lies behind the Ctrl-Z and is not seen.
  EXPECT_EQ(lines, (std::vector<std::string>{"COMPORT=1\n", "lone\rcr\n", "PRINTER=1\n"}));
  EXPECT_EQ(pc::text_gets(line, sizeof line, f), nullptr) << "Ctrl-Z ends the file for good";
  EXPECT_EQ(pc::text_puts("x", f), EOF) << "a read stream takes no writes";
  pc::text_close(f);
}

TEST_F(DosTest, TextGetsSplitsLongLinesLikeFgets) {
  write_file("long.txt", "abcdefgh\r\n");
  pc::TextFile* f = pc::text_open("long.txt", "r");
  ASSERT_NE(f, nullptr);
  // Room for three characters and the terminator. The line end must be translated before it is
  // counted: otherwise the last piece would be split into "gh\r" and "\n".
  char buf[4];
  std::vector<std::string> parts;
  while (pc::text_gets(buf, sizeof buf, f)) parts.emplace_back(buf);
  EXPECT_EQ(parts, (std::vector<std::string>{"abc", "def", "gh\n"}));
  pc::text_close(f);
  EXPECT_EQ(pc::text_open("none.ini", "r"), nullptr);
  EXPECT_EQ(pc::text_open("long.txt", "w"), nullptr) << "only the modes the program uses";
  // A null stream is accepted here and by the close below, so a failed open needs no special path.
  EXPECT_EQ(pc::text_gets(buf, sizeof buf, nullptr), nullptr);
  pc::text_close(nullptr);
}

TEST_F(DosTest, FindFirstAndNextListOrdinaryFilesInNameOrderLongNamesUnderAliases) {
  for (const char* name : {"b.ngg", "A.NGG", "c.Ngg", "LongName1.ngg", "x.nggg", ".hid.ngg", "two.dots.ngg",
                           "sp ace.ngg", "plus+.ngg", "VEK.14", "noext", "Z.NOL"}) {
    write_file(name, "x");
  }
  // Fits the *.NGG pattern by name but is a directory, so it is expected in none of the lists; nor
  // is the dot file above.
  std::filesystem::create_directory("DIR.NGG");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // Patterns are compared with the shown names, not the host's: X*.NGG finds x.nggg as X~1.NGG.
  // Name and extension are matched apart, so "*" alone takes only names without an extension, and
  // *.* takes those as well. A pattern with a path finds nothing.
  const Case cases[] = {
      {"*.NGG", {"A.NGG", "B.NGG", "C.NGG", "LONGNA~1.NGG", "PLUS_~1.NGG", "SPACE~1.NGG", "TWODOT~1.NGG", "X~1.NGG"}},
      {"*.ngg", {"A.NGG", "B.NGG", "C.NGG", "LONGNA~1.NGG", "PLUS_~1.NGG", "SPACE~1.NGG", "TWODOT~1.NGG", "X~1.NGG"}},
      {"?.N??", {"A.NGG", "B.NGG", "C.NGG", "Z.NOL"}},
      {"X*.NGG", {"X~1.NGG"}},
      {"*.*", {"A.NGG", "B.NGG", "C.NGG", "LONGNA~1.NGG", "NOEXT", "PLUS_~1.NGG", "SPACE~1.NGG", "TWODOT~1.NGG",
               "VEK.14", "X~1.NGG", "Z.NOL"}},
      {"*", {"NOEXT"}},
      {"vek.14", {"VEK.14"}},
      {"V*.1?", {"VEK.14"}},
      {"*.BMP", {}},
      {"../*.*", {}},
  };
  for (const Case& c : cases) {
    pc::FindData fd;
    std::vector<std::string> got;
    for (int r = pc::dos_findfirst(c.pattern, &fd, 0); r == 0; r = pc::dos_findnext(&fd)) got.emplace_back(fd.name);
    EXPECT_EQ(got, c.names) << c.pattern;
    // This also runs after *.BMP, where the first search found nothing, so a failed findfirst must
    // leave the data in a state that findnext can read as ended.
    EXPECT_EQ(pc::dos_findnext(&fd), -1) << "stays at the end";
  }
  EXPECT_EQ(pc::dos_findfirst("*.*", nullptr, 0), -1);
}

TEST_F(DosTest, PrinterStreamGoesToAFileOrACommand) {
  pc::printer_write("Hello\nPhone\n");
  pc::printer_write("more");
  EXPECT_EQ(read_file("printer.txt"), "Hello\r\nPhone\r\nmore");
  // The machine keeps the text as it was given, while the file receives carriage returns.
  EXPECT_EQ(m.printer_output, "Hello\nPhone\nmore");

  // The leading bar turns the setting from a file name into a command that is fed the text.
  m.config.printer = "|cat >> piped.txt";
  pc::printer_write("a\n");
  pc::printer_write("b\n");
  // Read straight after the writes, so the command must have finished when printer_write returns.
  EXPECT_EQ(read_file("piped.txt"), "a\r\nb\r\n");
  EXPECT_EQ(m.printer_output, "Hello\nPhone\nmorea\nb\n");
}

TEST(FarHeap, BudgetRefusesWhatItCannotGive) {
  pc::MachineConfig config;
  config.heap_bytes = 70000;
  Machine m;
  // The allocation calls take no machine; they act on the one built last, which is why the bytes
  // are counted in small and not in m.
  Machine small(config);
  void* a = pc::farmalloc(64000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(small.heap.in_use, 64000u);
  // 64000 + 10000 exceeds the 70000 budget, while 64000 + 6000 meets it exactly and is granted.
  EXPECT_EQ(pc::farmalloc(10000), nullptr) << "Memory not enough";
  void* b = pc::farmalloc(6000);
  EXPECT_NE(b, nullptr) << "exactly the budget";
  EXPECT_EQ(pc::farmalloc(1), nullptr);
  pc::farfree(a);
  pc::farfree(nullptr);
  pc::farfree(&config);  // not a heap block: ignored
  // Only the first block was given back; the null and the foreign address changed nothing.
  EXPECT_EQ(small.heap.in_use, 6000u);
  void* c = pc::farmalloc(10000);
  EXPECT_NE(c, nullptr);
  // 16000 bytes are in use at this point, so the budget is now below what is already held, and
  // further requests must still fail.
  small.heap.budget = 0;  // tests lower the budget at will
  EXPECT_EQ(pc::farmalloc(1), nullptr);
  EXPECT_EQ(pc::farmalloc(0), nullptr);
  EXPECT_EQ(pc::farmalloc(~0ul), nullptr);
  // Blocks still held are released with the machine.
}

TEST(CRuntime, RandIsTheDosCompilersGenerator) {
  Machine m;
  pc::crt_srand(1);
  // Fixed values, because a generator with the right range that merely repeats itself would pass
  // the other checks.
  const int expected[] = {346, 130, 10982, 1090, 11656};
  for (int v : expected) EXPECT_EQ(pc::crt_rand(), v);
  pc::crt_srand(12345);
  const int first = pc::crt_rand();
  pc::crt_srand(12345);
  EXPECT_EQ(pc::crt_rand(), first) << "a seed repeats its sequence";
  for (int i = 0; i < 1000; ++i) {
    const int v = pc::crt_rand();
    // Both ends of the range are allowed. A failed assertion ends the test, so a broken generator
    // does not report a thousand times.
    ASSERT_GE(v, 0);
    ASSERT_LE(v, pc::kRandMax);
  }
}

}  // namespace
