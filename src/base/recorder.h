#pragma once
// The traffic recorder: vek.rec.
#include <cstdint>

struct RecorderState {
  std::uint16_t rec_count;
  char rec_column[20];
};
extern RecorderState recorder;

void recorder_switch();
void log_received_byte(std::uint8_t b);
void log_sent_frame(const std::uint8_t* frame, int length);
// Empties the character column (start-up).
void recorder_clear_column();
