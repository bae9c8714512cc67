// The traffic recorder: with the argument R, F2 appends every received byte
// and every sent frame to vek.rec as lines of hexadecimal entries.
#include "base/recorder.h"

#include <cstdio>
#include <cstring>

#include "base/app_state.h"
#include "base/program_info.h"
#include "base/status.h"
#include "pc/services.h"

RecorderState recorder;

namespace {

constexpr int ENTRIES_PER_LINE = 14;
constexpr std::uint8_t END_OF_FRAME = 0xC1;

}  // namespace

void recorder_clear_column() { std::memset(recorder.rec_column, 0, sizeof recorder.rec_column); }

namespace {

constexpr char RECORDER_FILE[] = "vek.rec";
constexpr char RECORDING_TEXT[] = "Recording...";
constexpr char BLANK_RECORDING[] = "            ";

// The recorder stops when vek.rec does not take what it is given, and the
// status line says so: "Recording..." never stands over a file that stays
// empty.
void stop_recording(bool failed) {
  const bool closed = app.recorder_file == nullptr || pc::text_close(app.recorder_file) == 0;
  app.recorder_file = nullptr;
  status_text(4, 22, BLANK_RECORDING);
  app.recording = 0;
  if (failed || !closed) report_write_failure(RECORDER_FILE);
}

// Every write of an entry: a failed one ends the recording.
void record(const char* text) {
  if (app.recorder_file != nullptr && pc::text_puts(text, app.recorder_file) == EOF) stop_recording(true);
}

void write_entry(std::uint8_t b) {
  char entry[8];
  std::snprintf(entry, sizeof entry, "0x%02x,", b);
  record(entry);
}

}  // namespace

void recorder_switch() {
  if (command_argument[0] != 'R') return;
  if (app.recording == 0) {
    pc::TextFile* file = pc::text_open(RECORDER_FILE, "a+");
    if (file == nullptr) {
      report_write_failure(RECORDER_FILE);
      return;
    }
    app.recorder_file = file;
    app.recording = 1;
    recorder.rec_count = 0;
    recorder_clear_column();
    // Shown once the file has taken its first line.
    if (pc::text_puts("\nRecording...\n", file) == EOF) {
      stop_recording(true);
      return;
    }
    status_text(4, 22, RECORDING_TEXT);
  } else {
    stop_recording(false);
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
  if (b == END_OF_FRAME) recorder.rec_count = ENTRIES_PER_LINE;
  ++recorder.rec_count;
  if (recorder.rec_count >= ENTRIES_PER_LINE) {
    record("\n");
    std::strcat(recorder.rec_column, "\n");
    record(recorder.rec_column);
    recorder_clear_column();
    recorder.rec_count = 0;
  }
}

void log_sent_frame(const std::uint8_t* frame, int length) {
  if (app.recorder_file == nullptr) return;
  record("\nSend........\n");
  int count = 0;
  for (int i = 0; i < length; ++i) {
    write_entry(frame[i]);
    if (frame[i] == END_OF_FRAME) count = ENTRIES_PER_LINE;
    ++count;
    if (count >= ENTRIES_PER_LINE) {
      record("\n");
      count = 0;
    }
  }
  record("\nreceive.....\n");
}
