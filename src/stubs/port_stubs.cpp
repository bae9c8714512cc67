/*
 * Defines weak serial-port functions that touch no hardware and give way to strong definitions at
 * link time.
 */
#include "port/uart_driver.h"
__attribute__((weak)) void io_delay(int) {}
__attribute__((weak)) void transceiver_9600() {}
__attribute__((weak)) void transceiver_115200(std::uint8_t) {}
__attribute__((weak)) void bios_port_init() {}
__attribute__((weak)) std::uint16_t bios_port_address() { return 0; }
__attribute__((weak)) int uart_open(std::uint8_t) { return 0; }
__attribute__((weak)) void uart_close() {}
__attribute__((weak)) void uart_clear(std::uint16_t) {}
// Reports -1 even for a length of 0, whereas uart_open above returns 0.
__attribute__((weak)) int uart_send(const std::uint8_t*, std::uint16_t) { return -1; }
__attribute__((weak)) std::uint8_t rx_pop() { return 0; }
__attribute__((weak)) void serial_isr() {}
