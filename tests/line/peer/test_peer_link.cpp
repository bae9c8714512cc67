// Two IR media joined through a socket, as two copies of the program share
// one: bytes cross with their speed, paced by their wire time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "line/ir_medium.h"
#include "line/line_factory.h"
#include "line/line_fixture.h"
#include "line/peer/peer_link.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

namespace fs = std::filesystem;

// Joins its medium on construction and leaves it on destruction, so the medium has to outlive it.
// What it hears is logged with the machine's time, which lets the tests check pacing as well as
// content.
class Endpoint : public line::IrEndpoint {
 public:
  Endpoint(pc::Machine& m, line::IrMedium& medium) : m_(m), medium_(medium) { medium_.join(this); }
  ~Endpoint() override { medium_.leave(this); }
  struct Heard {
    std::uint8_t byte;
    std::uint32_t bits_per_second;
    pc::Nanos time;
  };
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    heard.push_back({byte, bits_per_second, m_.clock.now()});
  }
  void send(std::uint8_t byte, std::uint32_t bits_per_second) { medium_.transmit(this, byte, bits_per_second); }
  std::vector<Heard> heard;

 private:
  pc::Machine& m_;
  line::IrMedium& medium_;
};

class PeerPair : public ::testing::Test {
 protected:
  // Each link gets one end of a connected pair, so no socket path or listening is involved. The
  // fixture itself closes neither descriptor.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    link_a = line::PeerLink::over(m, medium_a, fds[0]);
    link_b = line::PeerLink::over(m, medium_b, fds[1]);
  }
  // Lets both links work for `d` of machine time.
  void run_for(pc::Nanos d) {
    // Polls both ends before each 10 us step. That is well below the 86.8 us a byte takes at
    // 115200 bit/s, so polling adds little to the spacing the tests measure.
    const pc::Nanos end = m.clock.now() + d;
    while (m.clock.now() < end) {
      link_a->poll();
      link_b->poll();
      m.wait_until(m.clock.now() + 10 * pc::kMicrosecond);
    }
  }

  // The order of these members matters: they are destroyed from the bottom up, so links go first,
  // then endpoints, then the media and the machine they refer to.
  pc::Machine m;
  line::IrMedium medium_a, medium_b;
  Endpoint a{m, medium_a}, b{m, medium_b};
  std::unique_ptr<line::PeerLink> link_a, link_b;
};

TEST_F(PeerPair, BytesCrossWithTheirSpeedInOrderAndPaced) {
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> sent = {
      {0xC0, 9600}, {0xFF, 9600}, {0x00, 115200}, {0x7D, 115200}, {0xC1, 115200}};
  // The clock does not move between these sends, so the gaps seen at the receiver must come from
  // the link and not from the sender.
  for (const auto& [byte, speed] : sent) a.send(byte, speed);  // all at one moment
  // Two bytes at 9600 bit/s take about 2.1 ms and three at 115200 about 0.26 ms, so 5 ms covers
  // them all.
  run_for(5 * pc::kMillisecond);
  ASSERT_EQ(b.heard.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(b.heard[i].byte, sent[i].first);
    EXPECT_EQ(b.heard[i].bits_per_second, sent[i].second);
    if (i > 0) {
      // The gap before a byte is held against that byte's own speed: 0x00 at 115200 bit/s must
      // follow the slower 0xFF by at least 86.8 us, not by the 1.04 ms of a 9600 byte.
      EXPECT_GE(b.heard[i].time - b.heard[i - 1].time, line::IrMedium::byte_time(sent[i].second));
    }
  }
  EXPECT_TRUE(a.heard.empty()) << "nothing comes back to the sender";
  b.send(0x42, 9600);
  run_for(2 * pc::kMillisecond);
  ASSERT_EQ(a.heard.size(), 1u);
  EXPECT_EQ(a.heard[0].byte, 0x42);
  // Still the earlier count: b must not hear the byte it sent itself.
  EXPECT_EQ(b.heard.size(), sent.size());
}

TEST(PeerLink, RecordsAtNoUsableSpeedAreRejectedAndSplitRecordsJoined) {
  // From a misbehaving peer: speed 0, an absurd speed, then one good record
  // in two pieces.
  pc::Machine m;
  line::IrMedium medium;
  Endpoint a(m, medium);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto link = line::PeerLink::over(m, medium, fds[0]);
  // A record is five bytes: the data byte, then its speed with the low byte first. Here 0x11 comes
  // at speed 0 and 0x22 at 0xFFFFFFFF, then 0x33 with only the first byte of its speed. The three
  // bytes of `rest` complete it: 80 25 00 00 is 0x2580, or 9600.
  const std::uint8_t bad[] = {0x11, 0, 0, 0, 0, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0x80};
  const std::uint8_t rest[] = {0x25, 0, 0};
  ASSERT_EQ(write(fds[1], bad, sizeof bad), static_cast<ssize_t>(sizeof bad));
  // This poll sees two whole records and two bytes of the third, which the link has to keep until
  // the next poll brings the rest.
  link->poll();
  ASSERT_EQ(write(fds[1], rest, sizeof rest), static_cast<ssize_t>(sizeof rest));
  m.wait_until(m.clock.now() + pc::kMillisecond);
  link->poll();
  m.wait_until(m.clock.now() + pc::kMillisecond);
  // Counts records, not bytes. Their data bytes must not reach the medium either, hence the single
  // byte heard below.
  EXPECT_EQ(link->rejected(), 2u);
  ASSERT_EQ(a.heard.size(), 1u);
  EXPECT_EQ(a.heard[0].byte, 0x33);
  EXPECT_EQ(a.heard[0].bits_per_second, 9600u);
  // The peer hangs up: the link notices and nothing is sent any more.
  close(fds[1]);
  link->poll();
  EXPECT_FALSE(link->connected());
  // Nothing is checked after this call; the test passes if it returns. A plain write to a socket
  // whose other end is closed would raise SIGPIPE and end the test process.
  a.send(0x44, 9600);
}

TEST_F(PeerPair, TwoTransceiversBeamAFrameThroughTheLink) {
  line::PeerTransceiver com1_ir(m, medium_a, *link_a);
  line::PeerTransceiver com2_ir(m, medium_b, *link_b);
  m.attach_serial(0, &com1_ir);
  m.attach_serial(1, &com2_ir);
  line_test::ComPort com1(0x3F8), com2(0x2F8);
  line_test::hook_com2();
  // Both ports go through the same sequence: opened with divisor 12 for 9600 bit/s, closed, then
  // opened again with divisor 1 for 115200. Both must end at one speed, since bytes cross with the
  // speed they were sent at.
  for (line_test::ComPort* p : {&com1, &com2}) {
    p->open(12);
    p->close();
    p->open(1);
  }
  const std::vector<std::uint8_t> frame = {0xC0, 0xFE, 0x2F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                           0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                           0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x5E, 0xA1, 0xC1};
  // The handler is already hooked while the ports are opened, and the switch to 115200 writes a
  // control byte to the data register. Dropping whatever was collected so far leaves only the
  // frame to compare.
  line_test::com2_received().clear();
  com1.send(frame);
  // The transceivers let the links work on every pass through the PC.
  for (int i = 0; i < 500; ++i) m.wait_until(m.clock.now() + 10 * pc::kMicrosecond);
  std::vector<std::uint8_t> got;
  for (const auto& r : line_test::com2_received()) {
    got.push_back(r.byte);
    // The mask picks overrun, parity, framing and break (0x1E) and the FIFO error bit (0x80). Data
    // ready and the transmitter bits may be set and are ignored.
    EXPECT_EQ(r.line_status & 0x9E, 0);
  }
  EXPECT_EQ(got, frame);
  EXPECT_EQ(m.uart(1)->overruns(), 0u);
  // The transceivers are locals and the machine belongs to the fixture, so the ports must let go
  // of them before this scope ends.
  m.attach_serial(0, nullptr);
  m.attach_serial(1, nullptr);
}

class PeerPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory.
    dir = fs::temp_directory_path() / ("vek_peer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    path = (dir / "ir.sock").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // The socket path as an address, for the test's own raw sockets.
  sockaddr_un address() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Bounded by the size of sun_path: a longer path would be cut and still end in a zero.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return addr;
  }
  fs::path dir;
  std::string path;
  pc::Machine m;
  line::IrMedium medium_a, medium_b;
};

TEST_F(PeerPath, FirstListensSecondConnectsAndTheListenerCleansUp) {
  std::string error;
  auto first = line::PeerLink::open(m, medium_a, path, error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(first->listening());
  EXPECT_FALSE(first->connected());
  auto second = line::PeerLink::open(m, medium_b, path, error);
  ASSERT_TRUE(second) << error;
  EXPECT_TRUE(second->connected());
  EXPECT_FALSE(second->listening());
  // The second copy counts as connected as soon as the kernel has queued it at the listening
  // socket. The first learns of it only when it polls.
  first->poll();
  EXPECT_TRUE(first->connected());

  Endpoint a(m, medium_a), b(m, medium_b);
  b.send(0x5A, 115200);
  m.wait_until(m.clock.now() + pc::kMillisecond);
  first->poll();
  m.wait_until(m.clock.now() + pc::kMillisecond);
  ASSERT_EQ(a.heard.size(), 1u);
  EXPECT_EQ(a.heard[0].byte, 0x5A);

  // Destroying the listener must remove its socket file; left behind, it would be a stale socket
  // like the one a later test makes by hand.
  first.reset();
  EXPECT_FALSE(fs::exists(path));
  // The one left takes over listening when it cannot reach its peer again.
  m.wait_until(m.clock.now() + pc::kMillisecond);
  second->poll();
  EXPECT_FALSE(second->connected());
  // The poll before this only noticed the loss. After 300 ms more, the next one must find nobody
  // at the path and start listening there itself.
  m.wait_until(m.clock.now() + 300 * pc::kMillisecond);
  second->poll();
  EXPECT_TRUE(second->listening());
}

// The line's description (the window title's) names the socket and whether
// the other copy is there.
TEST_F(PeerPath, TheLineNamesItsSocketAndWhetherThePeerIsThere) {
  std::string error;
  std::unique_ptr<line::Line> first = line::make_line(m, "peer:" + path, error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->describe(), "peer " + path + ", waiting");
  // A machine of its own, with its own clock, stands for the second copy of the program.
  pc::Machine other;
  std::unique_ptr<line::Line> second = line::make_line(other, "peer:" + path, error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->describe(), "peer " + path + ", connected");
  m.wait_until(m.clock.now() + pc::kMillisecond);  // the listener takes the connection
  // The test never polls here. The line has to take the connection by itself while the machine
  // waits.
  EXPECT_EQ(first->describe(), "peer " + path + ", connected");
}

TEST_F(PeerPath, AStaleSocketIsTakenOverAndOtherFilesAreLeftAlone) {
  std::string error;
  {
    // A socket file nobody listens at any more.
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = address();
    // bind creates the file, and closing the socket does not remove it. Without a listen call, a
    // connection attempt is refused, which is what a copy that ended abruptly leaves behind.
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(s);
  }
  auto link = line::PeerLink::open(m, medium_a, path, error);
  ASSERT_TRUE(link) << error;
  EXPECT_TRUE(link->listening());
  link.reset();

  const std::string plain = (dir / "notes.txt").string();
  std::ofstream(plain) << "keep me";
  // A regular file at the path must be refused and not unlinked to make room, so its text is read
  // back below.
  EXPECT_FALSE(line::PeerLink::open(m, medium_a, plain, error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  std::ifstream in(plain);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  // 200 characters do not fit into sun_path, which holds 108 bytes on Linux; open has to fail and
  // not shorten the path.
  EXPECT_FALSE(line::PeerLink::open(m, medium_a, std::string(200, 'x'), error));
}

// A peer's records, `count` of them, byte i at `speed`.
std::vector<std::uint8_t> records(std::size_t count, std::uint32_t speed) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<std::uint8_t>(i));
    // The speed goes out low byte first: 115200 is 0x0001C200, so each record ends in 00 C2 01 00.
    // The data byte wraps after 255.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(speed >> (8 * k)));
  }
  return out;
}

// Writes all of `data` into the socket while the link takes what it can.
void push(int fd, const std::vector<std::uint8_t>& data, line::PeerLink& link, pc::Machine& m) {
  std::size_t done = 0;
  while (done < data.size() && !link.cut_off()) {
    // Must not block, because the link that empties the socket runs in this same thread. A full
    // buffer adds nothing to `done`, and the poll below makes room for the next try. MSG_NOSIGNAL
    // is needed as the link may close its end during the loop. A send can stop inside a record,
    // which the link joins again.
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) done += static_cast<std::size_t>(n);
    m.wait_until(m.clock.now() + 100 * pc::kMicrosecond);
    link.poll();
  }
}

TEST(PeerLink, APeerThatSendsFasterThanTheLineIsCutOffAndABurstWithinTheBoundIsNot) {
  // The bound itself, kMaxInFlight, still has to pass. The first case above it has 2000 records to
  // spare, because machine time moves while push runs and some bytes are delivered meanwhile.
  struct Case {
    std::size_t records;
    bool cut;
  };
  // All records arrive at one moment; at 115200 bit/s each waits 86.8 us
  // for the one before it.
  for (const Case c : {Case{2000, false}, Case{line::PeerLink::kMaxInFlight, false},
                       Case{line::PeerLink::kMaxInFlight + 2000, true}, Case{200000, true}}) {
    SCOPED_TRACE(c.records);
    pc::Machine m;
    line::IrMedium medium;
    Endpoint a(m, medium);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto link = line::PeerLink::over(m, medium, fds[0]);
    // Written before the link polls once, so nothing is delivered yet.
    int big = 1 << 20;
    // 200000 records are 1,000,000 bytes, just under the 1 MiB asked for. The kernel may grant
    // less; push then simply takes more rounds.
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    push(fds[1], records(c.records, 115200), *link, m);
    // Reads what is still in the socket without moving the clock, so nothing drains from the queue
    // while the link decides.
    for (int i = 0; i < 20 && !link->cut_off(); ++i) link->poll();
    EXPECT_EQ(link->cut_off(), c.cut);
    EXPECT_EQ(link->connected(), !c.cut);
    if (c.cut) {
      EXPECT_NE(link->notice().find("faster than infrared"), std::string::npos) << link->notice();
      EXPECT_EQ(link->notice_serial(), 1u);
      // The copy goes on alone: what this side sends goes nowhere, and the
      // peer sees its connection closed.
      a.send(0x44, 115200);
      char byte = 0;
      // 0 is an orderly close, and ECONNRESET is what a close with unread data gives. EAGAIN would
      // mean that the connection is still open.
      const ssize_t r = recv(fds[1], &byte, 1, MSG_DONTWAIT);
      EXPECT_TRUE(r == 0 || (r < 0 && errno == ECONNRESET)) << "closed, not just quiet: " << r;
      EXPECT_LE(a.heard.size(), line::PeerLink::kMaxInFlight);
    } else {
      // One byte time per record plus ten to spare: 2000 records need about 174 ms, so the wait is
      // 2010 byte times.
      m.wait_until(m.clock.now() + static_cast<pc::Nanos>(c.records + 10) * line::IrMedium::byte_time(115200));
      EXPECT_EQ(a.heard.size(), c.records) << "every byte of a burst within the bound is delivered";
      EXPECT_TRUE(link->notice().empty());
    }
    close(fds[1]);
  }
}

// The owner probes replace the real lookup, so the tests can play a second user without another
// account or root rights. This one reports a foreign owner for the socket file and this user for
// the process.
line::PeerLink::Owners someone_else_owns_the_file(int, const std::string&) {
  return {::geteuid() + 1, ::geteuid()};
}
line::PeerLink::Owners someone_else_runs_the_peer(int fd, const std::string&) {
  // Without a connection (a negative descriptor) there is no foreign process to report, so opening
  // or checking the path alone still succeeds.
  return {::geteuid(), fd >= 0 ? ::geteuid() + 1 : ::geteuid()};
}

class OwnerProbe : public PeerPath {
 protected:
  void TearDown() override {
    // The probe is shared by all links, not kept by one of them. Resetting it here also covers a
    // test that an ASSERT ended early; otherwise the false owner would reach later tests.
    line::PeerLink::set_owner_probe(nullptr);
    PeerPath::TearDown();
  }
};

TEST_F(OwnerProbe, AnotherUsersSocketIsRefusedListeningOrNot) {
  std::string error;
  auto mine = line::PeerLink::open(m, medium_a, path, error);
  ASSERT_TRUE(mine) << error;
  line::PeerLink::set_owner_probe(someone_else_owns_the_file);
  // A copy that listens there.
  EXPECT_FALSE(line::PeerLink::open(m, medium_b, path, error));
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  // A socket file nobody listens at: neither taken over nor removed.
  mine.reset();
  {
    // bind fails on a path that exists, so the listener had to be destroyed, and its file with it,
    // before this.
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = address();
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(s);
  }
  // Emptied so that the text found below can only come from this second refusal.
  error.clear();
  EXPECT_FALSE(line::PeerLink::open(m, medium_b, path, error));
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(path));
  // The real probe takes the same stale socket over.
  line::PeerLink::set_owner_probe(nullptr);
  EXPECT_TRUE(line::PeerLink::open(m, medium_b, path, error)) << error;
}

TEST_F(OwnerProbe, AListenerTurnsAwayAnotherUsersProcessAndTakesItsOwn) {
  std::string error;
  auto listener = line::PeerLink::open(m, medium_a, path, error);
  ASSERT_TRUE(listener) << error;
  line::PeerLink::set_owner_probe(someone_else_runs_the_peer);
  {
    auto stranger = line::PeerLink::over(m, medium_b, socket(AF_UNIX, SOCK_STREAM, 0));
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = address();
    // Succeeds although the listener will refuse the caller: the kernel queues the connection, and
    // the owner is looked at only when the listener polls.
    ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    m.wait_until(m.clock.now() + pc::kMillisecond);
    listener->poll();
    EXPECT_FALSE(listener->connected());
    char byte = 0;
    EXPECT_EQ(recv(s, &byte, 1, 0), 0) << "the stranger's connection is closed";
    close(s);
  }
  line::PeerLink::set_owner_probe(nullptr);
  // Turning somebody away must not end the listening; the next copy still finds the socket and
  // gets in.
  auto friend_copy = line::PeerLink::open(m, medium_b, path, error);
  ASSERT_TRUE(friend_copy) << error;
  m.wait_until(m.clock.now() + pc::kMillisecond);
  listener->poll();
  EXPECT_TRUE(listener->connected());
}

TEST_F(PeerPath, AListenerThatCutsOffItsPeerStopsListeningAndRemovesItsSocket) {
  std::string error;
  auto listener = line::PeerLink::open(m, medium_a, path, error);
  ASSERT_TRUE(listener) << error;
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un addr = address();
  ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  m.wait_until(m.clock.now() + pc::kMillisecond);
  listener->poll();
  ASSERT_TRUE(listener->connected());
  // At 9600 bit/s a byte takes over 1 ms against the 100 us of a push round, so the queue hardly
  // drains and 100 records above the bound are enough.
  push(s, records(line::PeerLink::kMaxInFlight + 100, 9600), *listener, m);
  EXPECT_TRUE(listener->cut_off());
  // Were it still listening, the peer just cut off could connect again at the same path.
  EXPECT_FALSE(listener->listening());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(listener->describe(), "peer " + path + ", cut off");
  close(s);
}

class DefaultPath : public PeerPath {
 protected:
  void SetUp() override {
    PeerPath::SetUp();
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* v = std::getenv(name);
      // Copied into a string because a later setenv may invalidate getenv's pointer. An empty
      // optional marks a variable that was not set, so TearDown can unset it again and not leave
      // it empty.
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    PeerPath::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DefaultPath, TheRuntimeDirectoryElseAPrivateDirectoryOfTheUsersOwn) {
  std::string error;
  const fs::path runtime = dir / "run";
  fs::create_directory(runtime);
  // create_directory leaves the mode to the umask, which usually lets others in, and such a
  // directory is passed over.
  chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(line::PeerLink::default_path(error), (runtime / "vekpaint.ir").string()) << error;
  {
    // "--line peer" without a path beams through it.
    auto l = line::make_line(m, "peer", error);
    ASSERT_TRUE(l) << error;
    EXPECT_TRUE(l->needs_real_time());
    EXPECT_TRUE(line::line_needs_real_time("peer"));
    EXPECT_TRUE(fs::exists(runtime / "vekpaint.ir"));
  }
  // The line was destroyed at the end of the block, and its socket file went with it.
  EXPECT_FALSE(fs::exists(runtime / "vekpaint.ir"));

  // A runtime directory others may enter is not used; nor is none at all.
  chmod(runtime.c_str(), 0755);
  setenv("TMPDIR", dir.c_str(), 1);
  const fs::path own = dir / ("vekpaint-" + std::to_string(geteuid()));
  EXPECT_EQ(line::PeerLink::default_path(error), (own / "vekpaint.ir").string()) << error;
  struct stat st{};
  // lstat and not stat: a link to a directory would otherwise pass for the directory itself.
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(line::PeerLink::default_path(error), (own / "vekpaint.ir").string()) << "made once, used again";

  // Somebody made it first and let others in, or put a link there.
  chmod(own.c_str(), 0777);
  error.clear();
  // An empty path is the refusal, with the reason in `error`. The directory's mode is not
  // repaired, since somebody else may already have put things into it.
  EXPECT_EQ(line::PeerLink::default_path(error), "");
  EXPECT_NE(error.find("alone"), std::string::npos) << error;
  // Works because the directory is empty: default_path only names the socket file and does not
  // create it.
  fs::remove(own);
  fs::create_directory_symlink(runtime, own);
  error.clear();
  EXPECT_EQ(line::PeerLink::default_path(error), "");
  EXPECT_FALSE(error.empty());
}

}  // namespace
