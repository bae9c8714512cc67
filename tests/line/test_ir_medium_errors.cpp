// The noisy IR medium: bit errors at a set rate, from a deterministic
// generator; a hit start or stop bit reaches a UART as a framing error.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "line/ir_medium.h"
#include "line/line_fixture.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

using Heard = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

class Endpoint : public line::IrEndpoint {
 public:
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    heard.push_back({byte, bits_per_second});
  }
  Heard heard;
};

// `count` bytes 0, 1, 2, ... from `a` at `speed`, heard by `b` (and `c`).
struct Traffic {
  line::IrMedium medium;
  Endpoint a, b, c;
  Traffic() {
    medium.join(&a);
    medium.join(&b);
    medium.join(&c);
  }
  void send(int count, std::uint32_t speed) {
    for (int i = 0; i < count; ++i) medium.transmit(&a, static_cast<std::uint8_t>(i), speed);
  }
};

TEST(IrMediumErrors, CleanByDefaultAndAtRateZero) {
  for (bool set_zero : {false, true}) {
    Traffic t;
    if (set_zero) t.medium.set_bit_error_rate(0.0, 7);
    t.send(4096, 115200);
    ASSERT_EQ(t.b.heard.size(), 4096u);
    for (int i = 0; i < 4096; ++i) {
      EXPECT_EQ(t.b.heard[i], (std::pair<std::uint8_t, std::uint32_t>{static_cast<std::uint8_t>(i), 115200u}));
    }
    EXPECT_EQ(t.medium.bits_flipped(), 0u);
  }
}

TEST(IrMediumErrors, RateOneHitsEveryBitSoEveryCharacterIsGarbled) {
  Traffic t;
  t.medium.set_bit_error_rate(1.0, 1);
  t.send(256, 9600);
  ASSERT_EQ(t.b.heard.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(t.b.heard[i].first, static_cast<std::uint8_t>(~i)) << i;
    EXPECT_EQ(t.b.heard[i].second, line::IrMedium::garbled_speed(9600));
  }
  EXPECT_EQ(t.medium.bits_flipped(), 2u * 256u * 10u);  // two receivers
  EXPECT_EQ(t.medium.bytes_garbled(), 2u * 256u);
}

TEST(IrMediumErrors, AGarbledCharacterKeepsItsDuration) {
  for (const std::uint32_t speed : {9600u, 19200u, 57600u, 115200u}) {
    const std::uint32_t garbled = line::IrMedium::garbled_speed(speed);
    EXPECT_NE(garbled, speed);
    EXPECT_NEAR(static_cast<double>(line::IrMedium::byte_time(garbled)),
                static_cast<double>(line::IrMedium::byte_time(speed)),
                static_cast<double>(line::IrMedium::byte_time(speed)) * 2e-4);
  }
}

TEST(IrMediumErrors, OutOfRangeRatesAreClamped) {
  line::IrMedium medium;
  medium.set_bit_error_rate(-0.5, 1);
  EXPECT_EQ(medium.bit_error_rate(), 0.0);
  medium.set_bit_error_rate(std::nan(""), 1);
  EXPECT_EQ(medium.bit_error_rate(), 0.0);
  medium.set_bit_error_rate(3.0, 1);
  EXPECT_EQ(medium.bit_error_rate(), 1.0);
}

TEST(IrMediumErrors, TheSameSeedGivesTheSameErrorsAnotherSeedOthers) {
  auto run = [](std::uint64_t seed) {
    Traffic t;
    t.medium.set_bit_error_rate(1e-2, seed);
    t.send(2000, 115200);
    return t.b.heard;
  };
  const Heard first = run(42);
  EXPECT_EQ(run(42), first);
  EXPECT_NE(run(43), first);
}

// Over many characters the flips come at the rate asked for, spread over all
// ten bit positions, independently for each receiver.
TEST(IrMediumErrors, FlipsComeAtTheRateOnEveryBitPosition) {
  constexpr int kBytes = 200000;
  constexpr double kRate = 1e-2;
  Traffic t;
  t.medium.set_bit_error_rate(kRate, 2024);
  for (int i = 0; i < kBytes; ++i) t.medium.transmit(&t.a, 0x00, 115200);
  std::array<int, 8> data_flips{};
  int garbled = 0, differ = 0;
  for (int i = 0; i < kBytes; ++i) {
    const auto [byte, speed] = t.b.heard[i];
    if (speed != 115200u) {
      ++garbled;
      EXPECT_EQ(speed, line::IrMedium::garbled_speed(115200));
    }
    for (int bit = 0; bit < 8; ++bit) data_flips[bit] += (byte >> bit) & 1;
    if (t.b.heard[i] != t.c.heard[i]) ++differ;
  }
  // Binomial counts: five standard deviations either side.
  auto expect_near = [](double count, double n, double p, const char* what) {
    const double mean = n * p, sigma = std::sqrt(n * p * (1 - p));
    EXPECT_NEAR(count, mean, 5 * sigma) << what;
  };
  for (int bit = 0; bit < 8; ++bit) expect_near(data_flips[bit], kBytes, kRate, "a data bit");
  const double p_framing = 1 - (1 - kRate) * (1 - kRate);  // start or stop bit
  expect_near(garbled, kBytes, p_framing, "start or stop bit");
  expect_near(static_cast<double>(t.medium.bits_flipped()), 2.0 * kBytes * 10, kRate, "all bits");
  // Independent receivers see the same character alike only when each of
  // its ten bits went the same way for both.
  const double p_same = std::pow(kRate * kRate + (1 - kRate) * (1 - kRate), 10);
  expect_near(differ, kBytes, 1 - p_same, "receivers independent");
}

// Through two transceivers and UARTs: a hit data bit gives a wrong byte
// without an error, a hit start or stop bit a framing error, never a byte
// taken as good.
TEST(IrMediumErrors, AGarbledCharacterReachesTheUartAsAFramingError) {
  pc::Machine m;
  line::IrMedium medium;
  line::SirTransceiver com1_ir(m, medium), com2_ir(m, medium);
  m.attach_serial(0, &com1_ir);
  m.attach_serial(1, &com2_ir);
  line_test::ComPort com1(0x3F8), com2(0x2F8);
  com1.open(12);
  line_test::hook_com2();
  com2.open(12);
  medium.set_bit_error_rate(0.05, 99);
  std::vector<std::uint8_t> sent(400);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  line_test::com2_received().clear();
  com1.send(sent);
  m.wait_until(m.clock.now() + pc::kMillisecond * 5);
  const auto& got = line_test::com2_received();
  ASSERT_EQ(got.size(), sent.size()) << "every character arrives, good or bad";
  int framing = 0, wrong = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].line_status & 0x08) {
      ++framing;
      EXPECT_EQ(got[i].byte, pc::uart_reg::kGarbageByte);
    } else if (got[i].byte != sent[i]) {
      ++wrong;
    }
  }
  m.attach_serial(0, nullptr);
  m.attach_serial(1, nullptr);
  EXPECT_EQ(static_cast<std::uint64_t>(framing), medium.bytes_garbled());
  EXPECT_EQ(static_cast<std::uint64_t>(wrong), medium.bytes_altered());
  EXPECT_GT(framing, 0);
  EXPECT_GT(wrong, 0);
}

}  // namespace
