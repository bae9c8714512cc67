// The traffic recorder: with the argument R, F2 appends every received byte
// and every sent frame to vek.rec as lines of hexadecimal entries.
#include "shell/recorder.h"

#include <cstring>

#include "pc/services.h"
#include "shell/app_state.h"
#include "shell/program.h"
#include "shell/status.h"

// Holds the received line in progress between calls: rec_count entries written so far and their
// characters in rec_column.
RecorderState recorder;

namespace {

constexpr int ENTRIES_PER_LINE = 14;
constexpr std::uint8_t END_OF_FRAME = 0xC1;

void write_entry(std::uint8_t b) { pc::text_printf(app.recorder_file, "0x%02x,", b); }

}  // namespace

void recorder_clear_column() { std::memset(recorder.rec_column, 0, sizeof recorder.rec_column); }

// Toggles on app.recording. The file pointer is stored only after a successful open, and the two
// log functions test that pointer, so a failed open leaves them idle.
void recorder_switch() {
  if (command_argument[0] != 'R') return;
  if (app.recording == 0) {
    pc::TextFile* file = pc::text_open("vek.rec", "a+");
    if (file == nullptr) return;
    app.recorder_file = file;
    status_text(4, 22, "Recording...");
    app.recording = 1;
    // Drops what an earlier recording left of an unfinished line; a leftover count of 3 would
    // break the new first line after 11 entries.
    recorder.rec_count = 0;
    recorder_clear_column();
    pc::text_puts("\nRecording...\n", file);
  } else {
    if (app.recorder_file != nullptr) pc::text_close(app.recorder_file);
    app.recorder_file = nullptr;
    status_text(4, 22, "            ");
    app.recording = 0;
  }
}

void log_received_byte(std::uint8_t b) {
  if (app.recorder_file == nullptr) return;
  write_entry(b);
  std::size_t len = strnlen(recorder.rec_column, sizeof recorder.rec_column);
  if (len > ENTRIES_PER_LINE) {
    recorder_clear_column();
    len = 0;
  }
  if (len < ENTRIES_PER_LINE) {
    recorder.rec_column[len] = (b >= 32 && b <= 125) ? static_cast<char>(b) : '.';
    recorder.rec_column[len + 1] = '\0';
  }
  // Forces the line break below: the count goes to 14 and then 15, which is why the test is >= and
  // not ==.
  if (b == END_OF_FRAME) recorder.rec_count = ENTRIES_PER_LINE;
  ++recorder.rec_count;
  if (recorder.rec_count >= ENTRIES_PER_LINE) {
    pc::text_puts("\n", app.recorder_file);
    std::strcat(recorder.rec_column, "\n");
    pc::text_puts(recorder.rec_column, app.recorder_file);
    recorder_clear_column();
    recorder.rec_count = 0;
  }
}

// Counts entries in a local variable, so a frame sent in the middle of a received line leaves
// rec_count and rec_column alone.
void log_sent_frame(const std::uint8_t* frame, int length) {
  if (app.recorder_file == nullptr) return;
  pc::text_puts("\nSend........\n", app.recorder_file);
  int count = 0;
  for (int i = 0; i < length; ++i) {
    write_entry(frame[i]);
    if (frame[i] == END_OF_FRAME) count = ENTRIES_PER_LINE;
    ++count;
    if (count >= ENTRIES_PER_LINE) {
      pc::text_puts("\n", app.recorder_file);
      count = 0;
    }
  }
  pc::text_puts("\nreceive.....\n", app.recorder_file);
}
