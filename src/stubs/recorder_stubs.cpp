/*
 * Defines weak recorder symbols that log nothing; the strong ones in src/shell/recorder.cpp
 * replace them when linked.
 */
#include "shell/recorder.h"
__attribute__((weak)) RecorderState recorder;
__attribute__((weak)) void recorder_switch() {}
__attribute__((weak)) void log_received_byte(std::uint8_t) {}
__attribute__((weak)) void log_sent_frame(const std::uint8_t*, int) {}
__attribute__((weak)) void recorder_clear_column() {}
