// The IR medium: who hears a byte, with which speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "line/ir_medium.h"

namespace {

// Records each byte together with its speed, so a test can compare what the medium delivered, in
// order, with what was sent. The optional hook runs inside the delivery itself, which lets a test
// change the membership while a byte is still being handed out.
class Endpoint : public line::IrEndpoint {
 public:
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    heard.push_back({byte, bits_per_second});
    if (on_receive) on_receive();
  }
  std::vector<std::pair<std::uint8_t, std::uint32_t>> heard;
  std::function<void()> on_receive;
};

TEST(IrMedium, EveryOtherEndpointHearsTheByteWithItsSpeed) {
  line::IrMedium medium;
  Endpoint a, b, c;
  medium.join(&a);
  medium.join(&b);
  medium.join(&b);  // joining twice changes nothing
  medium.join(&c);
  medium.transmit(&a, 0xC0, 9600);
  medium.transmit(&b, 0x55, 115200);
  using Heard = std::vector<std::pair<std::uint8_t, std::uint32_t>>;
  EXPECT_EQ(a.heard, (Heard{{0x55, 115200}}));
  EXPECT_EQ(b.heard, (Heard{{0xC0, 9600}}));
  EXPECT_EQ(c.heard, (Heard{{0xC0, 9600}, {0x55, 115200}}));
  // Counts transmissions, not deliveries: two bytes sent make 2, though four were heard.
  EXPECT_EQ(medium.bytes_carried(), 2u);
  medium.leave(&c);
  medium.transmit(&a, 0x01, 9600);
  EXPECT_EQ(c.heard.size(), 2u);
}

TEST(IrMedium, AnEndpointThatLeavesOnTheWayIsNotCalled) {
  line::IrMedium medium;
  Endpoint a, b, c;
  medium.join(&a);
  medium.join(&b);
  medium.join(&c);
  // c joined after b, so it leaves before its turn comes.
  b.on_receive = [&] { medium.leave(&c); };
  medium.transmit(&a, 0x42, 9600);
  EXPECT_EQ(b.heard.size(), 1u);
  EXPECT_TRUE(c.heard.empty());
}

TEST(IrMedium, ByteTimeIsTenBitTimes) {
  // Nanoseconds, rounded down: 10 bits at 9600 take 1,041,666.67.
  EXPECT_EQ(line::IrMedium::byte_time(9600), 1'041'666);
  EXPECT_EQ(line::IrMedium::byte_time(115200), 86'805);
}

}  // namespace
