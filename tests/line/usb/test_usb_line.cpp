// The USB adapter line's own parts: the SIR framing it uses, the --line
// description, finding and opening an adapter, and each family setting
// every speed on a model of its adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "line/sir_codec.h"
#include "line/usb/usb_adapter.h"
#include "line/usb/usb_line.h"
#include "pc/uart.h"
#include "usb_models.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An XID-sized frame with every byte that needs escaping.
const Bytes kBody = {0xFF, 0x3F, 0xC0, 0x7D, 0xC1, 0x01, 0x20};

TEST(UsbLineSpec, IdsAreHexAndTheSerialIsOptional) {
  struct Case {
    const char* desc;
    bool ok, any;
    std::uint16_t vendor, product;
    const char* serial;
  };
  const Case cases[] = {{"usb", true, true, 0, 0, ""},
                        {"usb:066f:4200", true, false, 0x066F, 0x4200, ""},
                        {"usb:07D0:4959:A12:3", true, false, 0x07D0, 0x4959, "A12:3"},
                        {"usb:", false, false, 0, 0, ""},
                        {"usb:066f", false, false, 0, 0, ""},
                        {"usb:066g:4200", false, false, 0, 0, ""},
                        {"usb:10000:4200", false, false, 0, 0, ""},
                        {"usbx", false, false, 0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    line::UsbLineSpec wanted;
    std::string error;
    ASSERT_EQ(line::parse_usb_line(c.desc, wanted, error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(wanted.any, c.any);
    EXPECT_EQ(wanted.vendor, c.vendor);
    EXPECT_EQ(wanted.product, c.product);
    EXPECT_EQ(wanted.serial, c.serial);
  }
}

TEST(UsbLine, NoAdapterOrAnotherIdIsRefusedWithAReason) {
  pc::Machine m;
  auto model = usb_model::families()[2].make(m);  // an STIr4200
  struct Case {
    const char* desc;
    bool present;
    const char* reason;
  };
  const Case cases[] = {{"usb", false, "no USB infrared adapter found"},
                        {"usb:9710:7780", true, "no USB infrared adapter 9710:7780 found"},
                        {"usb:066f:4200:OTHER", true, "with serial OTHER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    std::string error;
    auto backend = std::make_unique<usb_model::ModelBackend>(c.present ? model.get() : nullptr);
    EXPECT_FALSE(line::make_usb_line(m, c.desc, std::move(backend), error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.uart(i)->device(), nullptr);
  }
}

TEST(UsbLine, AnAdapterThatMayNotBeOpenedGetsItsUdevRule) {
  pc::Machine m;
  auto model = usb_model::families()[2].make(m);
  auto backend = std::make_unique<usb_model::ModelBackend>(model.get());
  backend->refuse = line::UsbOpenFailure::Access;
  std::string error;
  EXPECT_FALSE(line::make_usb_line(m, "usb:066f:4200", std::move(backend), error));
  EXPECT_NE(error.find("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"066f\", ATTR{idProduct}==\"4200\", TAG+=\"uaccess\""),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("60-vekpaint-irda.rules"), std::string::npos) << error;
}

// Every rule the line suggests is in the shipped rules file.
TEST(UsbLine, TheShippedRulesCoverEveryFamily) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/data/60-vekpaint-irda.rules");
  const std::string rules((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(rules.empty());
  for (const line::UsbFamily& f : line::usb_families()) {
    if (f.vendor == 0) continue;
    EXPECT_NE(rules.find(line::usb_udev_rule(f.vendor, f.product)), std::string::npos) << f.name;
  }
  EXPECT_NE(rules.find("fe02"), std::string::npos) << "the bridge class by its interface";
}

TEST(UsbLine, AnAdapterInUseIsWaitedFor) {
  pc::Machine m;
  auto model = usb_model::families()[3].make(m);  // an MCS7780
  auto backend = std::make_unique<usb_model::ModelBackend>(model.get());
  backend->refuse = line::UsbOpenFailure::Busy;
  std::string error;
  auto l = line::make_usb_line(m, "usb", std::move(backend), error);
  ASSERT_TRUE(l) << error;
  EXPECT_EQ(l->notice().text, "dongle lost: USB 9710:7780 (MCS7780), waiting for it");
  EXPECT_EQ(l->describe(), "USB 9710:7780 (MCS7780)");
  EXPECT_FALSE(l->needs_real_time()) << "a model runs on virtual time";
  EXPECT_NE(m.uart(0)->device(), nullptr);
  l.reset();
  EXPECT_EQ(m.uart(0)->device(), nullptr);
}

TEST(UsbLine, ListingNamesTheAdaptersFound) {
  pc::Machine m;
  for (const usb_model::Family& f : usb_model::families()) {
    SCOPED_TRACE(f.name);
    auto model = f.make(m);
    usb_model::ModelBackend backend(model.get());
    const auto listed = line::usb_list_adapters(backend);
    ASSERT_EQ(listed.size(), 1u);
    const line::UsbFamily* family = line::usb_family_for(model->info());
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(listed[0].rfind("usb:", 0), 0u) << listed[0];
    EXPECT_NE(listed[0].find(family->name), std::string::npos) << listed[0];
    EXPECT_NE(listed[0].find(":M1 "), std::string::npos) << "with its serial: " << listed[0];
  }
  usb_model::ModelBackend empty(nullptr);
  EXPECT_TRUE(line::usb_list_adapters(empty).empty());
}

// Each family, on the model of its adapter, starts at 9600 bit/s and then
// takes every speed it has, with the requests its documentation gives for
// that speed (the model refuses anything else).
TEST(UsbFamilies, EverySpeedIsSetAsTheAdapterWantsIt) {
  pc::Machine m;
  for (const usb_model::Family& f : usb_model::families()) {
    SCOPED_TRACE(f.name);
    auto model = f.make(m);
    const line::UsbFamily* family = line::usb_family_for(model->info());
    ASSERT_NE(family, nullptr);
    auto adapter = family->make(*model, model->info());
    std::string error;
    ASSERT_TRUE(adapter->start(error)) << error;
    EXPECT_EQ(model->speed(), 9600u);
    for (std::uint32_t s : {2400u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
      if (!(adapter->speeds() & line::usb_speed_bit(s))) continue;
      adapter->set_speed(s);
      EXPECT_EQ(model->speed(), s);
      EXPECT_EQ(adapter->speed(), s);
    }
    EXPECT_TRUE(model->errors().empty()) << model->errors().front();
    EXPECT_FALSE(adapter->lost());
  }
}

// The register writes of one speed change on the STIr4200, in order.
TEST(UsbFamilies, Stir4200SpeedSequence) {
  pc::Machine m;
  auto model = usb_model::families()[2].make(m);
  auto adapter = line::usb_family_for(model->info())->make(*model, model->info());
  std::string error;
  ASSERT_TRUE(adapter->start(error));
  const std::size_t before = model->log().size();
  adapter->set_speed(2400);
  const std::vector<std::string> tail(model->log().begin() + static_cast<std::ptrdiff_t>(before), model->log().end());
  const std::vector<std::string> expected = {
      "c0 01 0000 0005 3",  // FIFOCTL and the count: empty
      "40 03 0001 0003 0", "40 03 0015 0008 0", "40 03 00df 0002 0", "40 03 002b 0001 0",
      "40 03 0080 0003 0", "40 03 0000 0003 0", "40 03 0020 0004 0"};
  EXPECT_EQ(tail, expected);
}

// A speed change waits for the STIr4200's transmit FIFO to drain, about as
// long as its bytes take at the old speed; one that never drains is cleared.
TEST(UsbFamilies, Stir4200SpeedChangeWaitsForTheFifo) {
  struct Case {
    int busy_reads;
    bool cleared;
  };
  for (const Case c : {Case{0, false}, Case{3, false}, Case{1000, true}}) {
    SCOPED_TRACE(c.busy_reads);
    pc::Machine m;
    auto owned = usb_model::families()[2].make(m);
    auto& model = dynamic_cast<usb_model::Stir4200Model&>(*owned);
    auto adapter = line::usb_family_for(model.info())->make(model, model.info());
    std::string error;
    ASSERT_TRUE(adapter->start(error));
    model.fifo_sending(c.busy_reads);
    adapter->set_speed(115200);
    EXPECT_EQ(model.speed(), 115200u);
    EXPECT_EQ(model.fifo_clears(), c.cleared ? 1 : 0);
    // 16 bytes at 9600 bit/s: 13 ms and a bit per look.
    if (!c.cleared) {
      EXPECT_EQ(model.waited_ms(), c.busy_reads * 14);
    }
    EXPECT_TRUE(model.errors().empty()) << model.errors().front();
  }
}

// The bridge class's header carries the extra BOFs when they change: the
// program's 11 BOFs at 9600 bit/s become 12 extra (the class's nearest at or
// above 10), its single BOF at 115200 none.
TEST(UsbFamilies, BridgeClassHeaderCarriesTheExtraBofs) {
  pc::Machine m;
  auto owned = usb_model::families()[0].make(m);
  auto& model = dynamic_cast<usb_model::BridgeClassModel&>(*owned);
  auto adapter = line::usb_family_for(model.info())->make(model, model.info());
  std::string error;
  ASSERT_TRUE(adapter->start(error));
  struct Case {
    int bofs;
    int extra;
  };
  for (const Case c : {Case{11, 12}, Case{1, 0}, Case{4, 3}, Case{60, 48}}) {
    adapter->send({kBody, 9600, c.bofs});
    EXPECT_EQ(model.extra_bofs(), c.extra) << c.bofs;
    ASSERT_FALSE(model.sent().empty());
    const auto& bytes = model.sent().back().bytes;
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + c.extra + 1, 0xC0), c.extra + 1);
  }
  EXPECT_TRUE(model.errors().empty()) << model.errors().front();
}

// A device that disappears under a request makes the adapter lost.
TEST(UsbFamilies, AGoneDeviceIsLost) {
  pc::Machine m;
  for (const usb_model::Family& f : usb_model::families()) {
    SCOPED_TRACE(f.name);
    auto model = f.make(m);
    auto adapter = line::usb_family_for(model->info())->make(*model, model->info());
    std::string error;
    ASSERT_TRUE(adapter->start(error)) << error;
    adapter->poll();
    model->unplug();
    std::vector<line::UsbDone> done;
    model->reap(done);
    std::vector<line::UsbFrameIn> frames;
    for (const auto& d : done) adapter->completed(d, frames);
    adapter->send({{0xFF, 0x93}, 9600, 1});
    adapter->poll();
    EXPECT_TRUE(adapter->lost());
  }
}

}  // namespace

namespace {

// The phone's side of a model's air: it sends, and hears nothing.
struct PhoneLight : line::IrEndpoint {
  void ir_receive(std::uint8_t, std::uint32_t) override {}
};

}  // namespace

// After its UA the program switches its port as it does for 9600 bit/s: the
// transceiver off and on, a pause of the reset (long here, as on a busy
// host), the reset, the UART programmed anew and its FIFO emptied. The
// phone's first frame, sent once the turnaround it was asked for has passed,
// comes in during that pause; it reaches the UART only once the port
// listens again, instead of being emptied with the FIFO.
TEST(UsbLine, WhatComesWhileTheProgramSwitchesAfterTheUaWaitsForThePort) {
  pc::Machine m;
  auto model = usb_model::families()[4].make(m);  // a KingSun, 9600 bit/s only
  std::string error;
  auto line = line::make_usb_line(m, "usb", std::make_unique<usb_model::ModelBackend>(model.get()), error);
  ASSERT_TRUE(line) << error;
  PhoneLight phone;
  model->air().join(&phone);
  constexpr std::uint16_t kBase = 0x3F8;
  // In steps, as the program's passes come (the line looks at the adapter
  // on each).
  const auto wait = [&m](pc::Nanos d) {
    for (const pc::Nanos end = m.clock.now() + d; m.clock.now() < end;)
      m.wait_until(std::min(end, m.clock.now() + 100 * pc::kMicrosecond));
  };
  const auto open_port = [&m] {
    m.port_out(kBase + 3, 0x83);
    m.port_out(kBase + 0, 12);  // 9600 bit/s
    m.port_out(kBase + 1, 0);
    m.port_out(kBase + 3, 0x03);
    m.port_out(kBase + 4, 0x0B);  // DTR, RTS: data mode
    m.port_out(kBase + 2, 0x07);  // FIFOs on and emptied
  };
  const auto received = [&m] {
    Bytes got;
    while (m.port_in(kBase + 5) & 0x01) got.push_back(m.port_in(kBase));
    return got;
  };
  const auto phone_sends = [&](const Bytes& body) {
    for (std::uint8_t b : line::sir::wrap_frame(body, 1)) model->air().transmit(&phone, b, 9600);
  };
  open_port();
  wait(2 * pc::kMillisecond);  // the transceiver takes whole characters only
  // The phone's SNRM, offering 9600 bit/s; the program's UA.
  phone_sends({0xFF, 0x93, 0x2B, 0x61, 0x10, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x52, 0x01, 0x01, 0x02});
  wait(5 * pc::kMillisecond);
  ASSERT_FALSE(received().empty());
  for (std::uint8_t b : line::sir::wrap_frame(Bytes{0x52, 0x73, 0x56, 0x4B, 0x53, 0x00, 0x2B, 0x61, 0x10, 0x1A, 0x01, 0x01, 0x02}, 1)) {
    while (!(m.port_in(kBase + 5) & 0x20)) wait(10 * pc::kMicrosecond);
    m.port_out(kBase, b);
  }
  while (!(m.port_in(kBase + 5) & 0x40)) wait(10 * pc::kMicrosecond);
  // The switch, with the phone's first frame during its pause.
  m.port_out(kBase + 4, 0x00);
  m.port_out(kBase + 4, 0x03);
  wait(10 * pc::kMillisecond);
  const Bytes first = {0x53, 0x10, 0x80, 0x3E, 0x01, 0x00};
  phone_sends(first);
  wait(20 * pc::kMillisecond);
  m.port_out(kBase + 4, 0x02);  // the reset
  m.port_out(kBase + 4, 0x03);
  open_port();
  wait(5 * pc::kMillisecond);
  EXPECT_EQ(received(), line::sir::wrap_frame(first, 1));
  model->air().leave(&phone);
}
