#pragma once
// The UART driver, its interrupt handler and receive queue, and the IR
// transceiver's speed switching.
#include <array>
#include <cstdint>

inline constexpr std::uint8_t DIVISOR_9600 = 12;
inline constexpr std::uint8_t DIVISOR_19200 = 6;
inline constexpr std::uint8_t DIVISOR_38400 = 3;
inline constexpr std::uint8_t DIVISOR_57600 = 2;
inline constexpr std::uint8_t DIVISOR_115200 = 1;
inline constexpr int SEND_START_TIMEOUT_TICKS = 18;
inline constexpr std::array<int, 4> SERIAL_VECTORS = {0x0C, 0x0B, 0x0C, 0x0B};
inline constexpr std::array<std::uint8_t, 4> PIC_MASK_BITS = {0x10, 0x08, 0x10, 0x08};

void io_delay(int n);
void transceiver_9600();
void transceiver_115200(std::uint8_t code);
void bios_port_init();
// The BIOS table entry for com_index (0 when the port is absent).
std::uint16_t bios_port_address();
// Opens the port at 115200 / divisor bit/s. 12 resets the transceiver to
// 9600 bit/s; 6, 3, 2 and 1 tell it 19200, 38400, 57600 or 115200 by its
// control byte; any other divisor switches nothing.
int uart_open(std::uint8_t divisor);
void uart_close();
void uart_clear(std::uint16_t base);
int uart_send(const std::uint8_t* data, std::uint16_t count);
std::uint8_t rx_pop();
void serial_isr();
