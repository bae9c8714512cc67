// Whole exchanges through the USB adapter line, each adapter family against
// a model of its adapter (tests/line/usb/usb_models.h) with the simulated phone
// on the model's side of the light, in virtual time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <set>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/phone/sim_phone.h"
#include "host/phone_process.h"
#include "line/sir_codec.h"
#include "line/turnaround_cover.h"
#include "line/usb/usb_line.h"
#include "line/usb/usb_models.h"
#include "pc/uart.h"
#include "program_run.h"
#include "shell/main_loop.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

constexpr std::uint16_t KEY_G = 0x2247;
const char* const kPhones[] = {"6110", "6150", "8810", "8210", "8850"};

Rows test_rows(int salt) {
  Rows rows{};
  for (int k = 0; k < 126; ++k) rows[k] = static_cast<std::uint8_t>((k * 37 + 11 + salt * 53) & 0xFF);
  return rows;
}

Rows current_rows() {
  PictureRows rows{};
  picture_to_rows(rows);
  return rows;
}

// The USB line with a model of one adapter on a bus of its own and the
// simulated phone in front of the model (none for an empty model name).
class ModelLine : public line::Line {
 public:
  ModelLine(pc::Machine& machine, const usb_model::Family& family, const std::string& phone_model) {
    model_ = family.make(machine);
    if (!phone_model.empty()) phone_ = line::make_sim_phone(machine, model_->air(), phone_model);
    std::string error;
    usb_ = line::make_usb_line(machine, "usb", std::make_unique<usb_model::ModelBackend>(model_.get()), error);
    EXPECT_TRUE(usb_) << error;
  }
  line::PhoneControl* phone() override { return phone_.get(); }
  std::string describe() const override { return usb_ ? usb_->describe() : ""; }
  Notice notice() const override { return usb_ ? usb_->notice() : Notice{}; }
  usb_model::AdapterModel& model() { return *model_; }
  line::SimPhone& sim() { return dynamic_cast<line::SimPhone&>(*phone_); }

 private:
  // The model first: it goes last, after the line and the phone that use it.
  std::unique_ptr<usb_model::AdapterModel> model_;
  std::unique_ptr<line::PhoneControl> phone_;
  std::unique_ptr<line::Line> usb_;
};

struct UsbRun {
  e2e::ProgramRun run;
  ModelLine& line;
  UsbRun(const usb_model::Family& family, const std::string& phone, pc::MachineConfig config = {})
      : run([&](pc::Machine& m) { return std::make_unique<ModelLine>(m, family, phone); }, config),
        line(dynamic_cast<ModelLine&>(run.line())) {
    run.start();
  }
};

bool exchange_over(line::SimPhone& phone, int exchanges = 1) {
  return phone.exchanges() == exchanges && phone.idle() && app.timer_armed == 0 && app.content_complete == 0 &&
         app.initiator_active == 0;
}

// Neither the model nor the phone saw anything wrong. Through the KingSun,
// whose adapter has 9600 bit/s only, the program itself offers only that
// speed in its SNRM or UA (the port reports the adapter's speeds), so the
// line's own cut of the offer changes nothing.
void expect_clean(ModelLine& line) {
  EXPECT_TRUE(line.model().errors().empty()) << line.model().errors().front();
  const std::vector<std::string> errors = line.phone()->errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The speeds the adapter was set to: 9600 bit/s at the start, then 115200
// once connected (the KingSun has no speed to set and stays at its 9600,
// and so do the phone and the program's UART).
void expect_speeds(ModelLine& line, const std::string& family, const std::set<std::uint32_t>& uart_speeds) {
  const auto& set = line.model().speeds_set();
  if (family == "KingSun") {
    EXPECT_TRUE(set.empty());
    for (const auto& s : line.sim().sent_frames()) EXPECT_EQ(s.bits_per_second, 9600u);
    EXPECT_EQ(uart_speeds, std::set<std::uint32_t>{9600});
    return;
  }
  EXPECT_EQ(uart_speeds, (std::set<std::uint32_t>{9600, 115200}));
  ASSERT_GE(set.size(), 2u);
  EXPECT_EQ(set.front(), 9600u);
  EXPECT_NE(std::find(set.begin(), set.end(), 115200u), set.end());
  EXPECT_EQ(line.model().speed(), 9600u) << "back at 9600 bit/s after the link";
}

TEST(UsbAdapters, PhoneToPcWithEveryFamilyAndPhone) {
  for (const usb_model::Family& family : usb_model::families()) {
    for (const char* phone : kPhones) {
      SCOPED_TRACE(std::string(family.name) + ", Nokia " + phone);
      UsbRun s(family, phone);
      picture_from_rows(test_rows(1));
      s.line.phone()->send_group_graphic(test_rows(2));
      std::set<std::uint32_t> uart_speeds;
      ASSERT_TRUE(s.run.run_until(
          [&] {
            uart_speeds.insert(s.run.machine().uart(app.com_index)->bits_per_second());
            return exchange_over(s.line.sim());
          },
          60 * pc::kSecond));
      EXPECT_EQ(app.content_kind, CONTENT_GROUP_GRAPHIC);
      EXPECT_EQ(current_rows(), test_rows(2));
      EXPECT_EQ(e2e::screen_text(1, 24, 38), "Group graphic received!               ");
      expect_clean(s.line);
      expect_speeds(s.line, family.name, uart_speeds);
    }
  }
}

TEST(UsbAdapters, PcToPhoneWithEveryFamilyAndPhone) {
  for (const usb_model::Family& family : usb_model::families()) {
    for (const char* phone : kPhones) {
      SCOPED_TRACE(std::string(family.name) + ", Nokia " + phone);
      UsbRun s(family, phone);
      picture_from_rows(test_rows(3));
      s.run.machine().keyboard.push(KEY_G);
      std::set<std::uint32_t> uart_speeds;
      ASSERT_TRUE(s.run.run_until(
          [&] {
            uart_speeds.insert(s.run.machine().uart(app.com_index)->bits_per_second());
            return s.line.phone()->last_picture().has_value() && app.initiator_active == 0;
          },
          60 * pc::kSecond));
      EXPECT_EQ(s.line.phone()->last_picture()->rows, test_rows(3));
      EXPECT_EQ(app.timer_armed, 0);
      expect_clean(s.line);
      expect_speeds(s.line, family.name, uart_speeds);
    }
  }
}

// The light on the model's air as the phone discovers the program: when the
// phone's slot-3 frame ends and when the program's answer to it has ended;
// when the program's UA ends, and from then how soon the adapter listens at
// 115200 bit/s (probed every 20 us).
class AirProbe : public line::IrEndpoint {
 public:
  AirProbe(pc::Machine& machine, usb_model::AdapterModel& model) : machine_(machine), model_(model) {
    model_.air().join(this);
  }
  ~AirProbe() override { model_.air().leave(this); }
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    if (bits_per_second != speed_) {
      reader_.garbled();
      speed_ = bits_per_second;
    }
    if (!reader_.take(byte) || !reader_.frame().fcs_good) return;
    const auto body = reader_.frame().body();
    const pc::Nanos now = machine_.clock.now();
    if (body.size() >= 13 && body[0] == 0xFF && body[1] == 0x3F && body[12] == 3) slot_end_ = now;
    if (body.size() >= 2 && body[0] == 0xFE && body[1] == 0xBF && answer_ < 0 && slot_end_ >= 0) answer_ = now - slot_end_;
    if (body.size() >= 2 && body[1] == 0x73 && bits_per_second == 9600 && ua_end_ < 0) {
      ua_end_ = now;
      probe();
    }
  }
  // The answer's end after the slot frame's, the adapter at 115200 after the
  // UA's end; -1 while unknown.
  pc::Nanos answer() const { return answer_; }
  pc::Nanos switch_time() const { return ready_ >= 0 ? ready_ - ua_end_ : -1; }

 private:
  void probe() {
    const pc::Nanos now = machine_.clock.now();
    if (model_.speed() == 115200) {
      ready_ = now;
      return;
    }
    if (now - ua_end_ < 200 * pc::kMillisecond) machine_.scheduler.at(now + 20 * pc::kMicrosecond, [this] { probe(); });
  }
  pc::Machine& machine_;
  usb_model::AdapterModel& model_;
  line::sir::Deframer reader_;
  std::uint32_t speed_ = 9600;
  pc::Nanos slot_end_ = -1, answer_ = -1, ua_end_ = -1, ready_ = -1;
};

// The phone discovers the program through every family and does not try
// again: its first discovery finds the program (the answer to its slot-3
// frame ends inside its 50 ms slot: the program's answer is on the air at
// once, not first clocked out of its UART), and its first frame after the
// UA, sent once the 10 ms the line asks for have passed, finds the adapter at
// 115200 bit/s.
TEST(UsbAdapters, TheAnswerEndsInsideTheSlotAndTheSwitchWithinTheTurnaround) {
  for (const usb_model::Family& family : usb_model::families()) {
    SCOPED_TRACE(family.name);
    UsbRun s(family, "6110");
    std::string error;
    ASSERT_TRUE(s.line.phone()->configure("noretry", error)) << error;
    AirProbe probe(s.run.machine(), s.line.model());
    s.line.phone()->send_group_graphic(test_rows(10));
    ASSERT_TRUE(s.run.run_until([&] { return exchange_over(s.line.sim()); }, 60 * pc::kSecond));
    EXPECT_EQ(current_rows(), test_rows(10)) << "delivered with no second try";
    std::printf("%-10s answer ends %6.2f ms after the slot frame, 115200 bit/s %6.2f ms after the UA\n", family.name,
                static_cast<double>(probe.answer()) / 1e6, static_cast<double>(probe.switch_time()) / 1e6);
    ASSERT_GE(probe.answer(), 0);
    EXPECT_LE(probe.answer(), 50 * pc::kMillisecond);
    if (std::string(family.name) != "KingSun") {
      ASSERT_GE(probe.switch_time(), 0);
      EXPECT_LE(probe.switch_time(), line::kLongestTurnaround);
    }
    expect_clean(s.line);
  }
}

// A frame of the phone that the adapter hands over with a bad FCS reaches
// the program damaged; the program asks for it again with an RR and the
// transfer completes. The bridge-class devices check the FCS themselves and
// drop such a frame: the program never sees it, and the phone's own
// time-out sends it again.
TEST(UsbAdapters, DamagedFrameFromTheAdapterIsRecovered) {
  for (const usb_model::Family& family : usb_model::families()) {
    SCOPED_TRACE(family.name);
    // The phone's frames in a clean exchange, to pick its first data frame.
    int data_frame = 0;
    {
      UsbRun clean(family, "6110");
      clean.line.phone()->send_group_graphic(test_rows(4));
      ASSERT_TRUE(clean.run.run_until([&] { return exchange_over(clean.line.sim()); }, 60 * pc::kSecond));
      const auto& sent = clean.line.sim().sent_frames();
      for (std::size_t i = 0; i < sent.size() && !data_frame; ++i) {
        if ((sent[i].body[1] & 0x01) == 0 && sent[i].body.size() > 20) data_frame = static_cast<int>(i + 1);
      }
    }
    ASSERT_GT(data_frame, 0);
    UsbRun s(family, "6110");
    s.line.sim().corrupt_frame(data_frame);
    s.line.phone()->send_group_graphic(test_rows(5));
    ASSERT_TRUE(s.run.run_until([&] { return exchange_over(s.line.sim()); }, 60 * pc::kSecond));
    EXPECT_EQ(current_rows(), test_rows(5));
    EXPECT_EQ(app.content_kind, CONTENT_GROUP_GRAPHIC);
    expect_clean(s.line);
    const auto& sent = s.line.sim().sent_frames();
    ASSERT_GT(sent.size(), static_cast<std::size_t>(data_frame));
    EXPECT_TRUE(sent[static_cast<std::size_t>(data_frame - 1)].corrupted);
    EXPECT_EQ(sent[static_cast<std::size_t>(data_frame)].body, sent[static_cast<std::size_t>(data_frame - 1)].body)
        << "the damaged frame went again";
    bool rr = false;
    int frames_sent = 0;
    for (const std::string& entry : s.line.sim().log()) {
      if (entry.rfind("tx ", 0) == 0) ++frames_sent;
      if (frames_sent == data_frame && entry.rfind("rx ", 0) == 0) {
        rr = entry.find(" RR nr=") != std::string::npos;
        break;
      }
    }
    auto* bridge = dynamic_cast<usb_model::BridgeClassModel*>(&s.line.model());
    if (bridge) {
      EXPECT_EQ(bridge->dropped_bad_fcs(), 1u);
      EXPECT_FALSE(rr) << "the program never saw the damaged frame";
    } else {
      EXPECT_TRUE(rr) << "the program answered the damaged frame with an RR";
    }
  }
}

// The adapter is unplugged mid-run: the line says so and waits; plugged in
// again it is found within about a second and the next transfer goes
// through it.
TEST(UsbAdapters, UnpluggedAdapterIsWaitedForAndTakenBack) {
  const usb_model::Family& family = usb_model::families()[2];  // STIr4200
  UsbRun s(family, "6110");
  EXPECT_EQ(s.line.describe(), "USB 066f:4200 (STIr4200)");
  EXPECT_EQ(s.line.notice().serial, 0u);
  s.run.run_for(100 * pc::kMillisecond);
  s.line.model().unplug();
  s.run.run_for(100 * pc::kMillisecond);
  EXPECT_EQ(s.line.notice().text, "dongle lost: USB 066f:4200 (STIr4200), waiting for it");
  EXPECT_EQ(s.line.notice().serial, 1u);
  s.run.run_for(3 * pc::kSecond);
  EXPECT_EQ(s.line.notice().serial, 1u) << "nothing new while it is away";
  s.line.model().plug_in();
  s.run.run_for(1100 * pc::kMillisecond);
  EXPECT_EQ(s.line.notice().text, "dongle back: USB 066f:4200 (STIr4200)");
  EXPECT_EQ(s.line.notice().serial, 2u);
  s.line.phone()->send_group_graphic(test_rows(6));
  ASSERT_TRUE(s.run.run_until([&] { return exchange_over(s.line.sim()); }, 60 * pc::kSecond));
  EXPECT_EQ(current_rows(), test_rows(6));
  expect_clean(s.line);
}

// Pulled out in the middle of a transfer: that transfer fails as one whose
// phone went silent does, and once the adapter is back the next one goes
// through, at the speeds the program uses then.
TEST(UsbAdapters, UnpluggedDuringATransfer) {
  for (const usb_model::Family& family : usb_model::families()) {
    SCOPED_TRACE(family.name);
    UsbRun s(family, "6110");
    picture_from_rows(test_rows(7));
    s.line.phone()->send_group_graphic(test_rows(8));
    ASSERT_TRUE(s.run.run_until([] { return app.data_frames > 0; }, 60 * pc::kSecond));
    s.line.model().unplug();
    ASSERT_TRUE(s.run.run_until([&] { return app.timer_armed == 0 && app.initiator_active == 0 && s.line.sim().idle(); },
                                60 * pc::kSecond));
    EXPECT_NE(current_rows(), test_rows(8));
    EXPECT_EQ(s.line.notice().text, "dongle lost: " + s.line.describe() + ", waiting for it");
    s.line.model().plug_in();
    s.run.run_for(1500 * pc::kMillisecond);
    EXPECT_EQ(s.line.notice().text, "dongle back: " + s.line.describe());
    s.line.phone()->send_group_graphic(test_rows(9));
    ASSERT_TRUE(s.run.run_until([&] { return current_rows() == test_rows(9) && exchange_over(s.line.sim(), 2); },
                                60 * pc::kSecond));
    EXPECT_TRUE(s.line.model().errors().empty()) << s.line.model().errors().front();
  }
}

// ---- the phone in a process of its own ---------------------------------------------

// The light of the model adapter carried over a pseudo terminal to the
// simulated phone in a process of its own (`vekpaint phone --pty`), as if the
// phone lay in front of the adapter: what the adapter sends goes to the
// pseudo terminal with its speed set to the light's, and what the phone
// writes there comes back as light at that speed. While the adapter is not
// sending, the pseudo terminal runs at the speed the adapter listens at, so
// the phone's light reaches it only at that speed (the station writes only
// then).
class PtyAir : public line::IrEndpoint {
 public:
  PtyAir(pc::Machine& machine, usb_model::AdapterModel& model, const std::string& path)
      : machine_(machine), model_(model) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) set_speed(9600);
    model_.air().join(this);
    poll();
  }
  ~PtyAir() override {
    *alive_ = false;
    model_.air().leave(this);
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    set_speed(bits_per_second);
    sending_until_ = machine_.clock.now() + 2 * line::IrMedium::byte_time(bits_per_second);
    if (::write(fd_, &byte, 1) != 1) ++lost_;
  }

 private:
  void poll() {
    if (machine_.clock.now() >= sending_until_ && model_.speed() != 0) set_speed(model_.speed());
    std::uint8_t buffer[256];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
      for (ssize_t i = 0; i < n; ++i) model_.air().transmit(this, buffer[i], speed_);
    machine_.scheduler.at(machine_.clock.now() + 50 * pc::kMicrosecond, [this, alive = alive_] {
      if (*alive) poll();
    });
  }
  void set_speed(std::uint32_t bits_per_second) {
    if (bits_per_second == speed_ || fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    const speed_t code = bits_per_second == 115200 ? B115200 : B9600;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    tcsetattr(fd_, TCSANOW, &t);
    speed_ = bits_per_second;
  }
  pc::Machine& machine_;
  usb_model::AdapterModel& model_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int fd_ = -1;
  std::uint32_t speed_ = 0;
  pc::Nanos sending_until_ = 0;
  std::uint64_t lost_ = 0;
};

pc::MachineConfig on_the_host_clock() {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  config.echo_text_mode = false;
  return config;
}

// Every family, the real-time program sending and receiving a picture through
// the adapter's model to the phone in its own process, as strict as a
// standard station, with threads spinning on every core: the picture arrives
// exactly, both ways. The phone may try again here: the adapter's model
// puts the program's light on the air byte by byte on the program's own
// thread (a real adapter sends a frame by itself once it has it), so under
// this load the model, not the line, is at times too late for a phone that
// never tries again.
// A build that does not keep the deadlines (sanitizers, no optimisation) is
// too slow for the models there: the answer to every discovery comes late.
TEST(PhoneProcessUsb, EveryFamilySendsAndReceives) {
  if (!phone_process::deadlines_kept())
    GTEST_SKIP() << "the adapter models on the program's thread are too slow for a phone's slots in this build";
  const std::string phone = "strict,slot=random";
  for (const usb_model::Family& family : usb_model::families()) {
    SCOPED_TRACE(family.name);
    host_test::ScratchDir dir;
    phone_process::Station station("6110," + phone, dir.path());
    ASSERT_TRUE(station.started());
    UsbRun s(family, "", on_the_host_clock());
    s.run.machine().clock.keep_host_time();  // as a real adapter's line does
    PtyAir air(s.run.machine(), s.line.model(), station.path());
    ASSERT_TRUE(air.open());
    host_test::BusyThreads load(std::thread::hardware_concurrency());
    s.run.run_for(300 * pc::kMillisecond);

    ASSERT_TRUE(station.options(phone + ",turnaround=1"));
    const std::size_t stored = station.saved().size();
    picture_from_rows(test_rows(20));
    s.run.machine().keyboard.push(KEY_G);
    EXPECT_TRUE(s.run.run_until([&] { return station.saved().size() > stored && app.initiator_active == 0; },
                                15 * pc::kSecond))
        << phone_process::latest_exchange(station);
    const auto saved = station.saved();
    ASSERT_EQ(saved.size(), stored + 1);
    Rows rows = test_rows(20);
    EXPECT_EQ(host_test::bytes_of(saved.back().string()), host::ngg_bytes(PictureRows(rows)));

    ASSERT_TRUE(station.options(phone + ",turnaround=10"));
    const Rows beamed = test_rows(21);
    host_test::write_bytes(dir.file("beam.ngg"), host::ngg_bytes(PictureRows(beamed)));
    app.content_kind = CONTENT_NONE;
    station.command("send " + dir.file("beam.ngg"));
    EXPECT_TRUE(s.run.run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; }, 15 * pc::kSecond))
        << phone_process::latest_exchange(station);
    EXPECT_EQ(current_rows(), beamed);
    s.run.run_for(600 * pc::kMillisecond);  // the link ends
    // Through the KingSun, which has 9600 bit/s only, the line cuts the
    // baud-rate parameter, and the phone notes that one change (as above).
    std::string complaints = phone_process::complaints(station, false);
    if (std::string(family.name) == "KingSun") {
      for (std::size_t at; (at = complaints.find("negotiation parameters 01 01 02 82")) != std::string::npos;)
        complaints.erase(complaints.rfind("ERROR", at), complaints.find('\n', at) + 1 - complaints.rfind("ERROR", at));
    }
    EXPECT_EQ(complaints, "");
    EXPECT_TRUE(s.line.model().errors().empty()) << s.line.model().errors().front();
  }
}

}  // namespace
