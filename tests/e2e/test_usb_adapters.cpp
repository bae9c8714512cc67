// Whole exchanges through the USB adapter line, each adapter family against
// a model of its adapter (tests/line/usb/usb_models.h) with the simulated phone
// on the model's side of the light, in virtual time.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/phone/sim_phone.h"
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
// simulated phone in front of the model.
class ModelLine : public line::Line {
 public:
  ModelLine(pc::Machine& machine, const usb_model::Family& family, const std::string& phone_model) {
    model_ = family.make(machine);
    phone_ = line::make_sim_phone(machine, model_->air(), phone_model);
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
  UsbRun(const usb_model::Family& family, const std::string& phone)
      : run([&](pc::Machine& m) { return std::make_unique<ModelLine>(m, family, phone); }),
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

}  // namespace
