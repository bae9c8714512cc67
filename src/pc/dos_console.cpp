// The DOS console (output at the cursor, input without echo), the printer
// stream, the DOS clock and delay().
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "pc/dos.h"
#include "pc/service_entry.h"

namespace pc {

namespace {

// Console output drawn in graphics modes: light grey on black.
constexpr std::uint8_t kConsoleColour = 7;

void echo_to_host(unsigned char ch) {
  if (ch == '\r') return;  // the host's terminal ends lines with LF alone
  if (ch == '\n' || ch == '\a' || ch == '\b') {
    std::fputc(ch, stdout);
    return;
  }
  // Code page 437 to UTF-8; the codes below 0x20 are the PC's graphic characters.
  const unsigned u = ch == 0 ? ' ' : kCp437Unicode[ch];
  if (u < 0x80) {
    std::fputc(static_cast<int>(u), stdout);
  } else if (u < 0x800) {
    std::fputc(static_cast<int>(0xC0 | u >> 6), stdout);
    std::fputc(static_cast<int>(0x80 | (u & 0x3F)), stdout);
  } else {
    std::fputc(static_cast<int>(0xE0 | u >> 12), stdout);
    std::fputc(static_cast<int>(0x80 | (u >> 6 & 0x3F)), stdout);
    std::fputc(static_cast<int>(0x80 | (u & 0x3F)), stdout);
  }
}

// One character of console output. The C library's console stream writes a
// line end as CR LF.
void console_char(Machine& m, unsigned char ch) {
  if (ch == '\t') {  // the DOS console expands tabs to the next multiple of 8
    do {
      console_char(m, ' ');
    } while (m.vga.cursor_column() % 8 != 0);
    return;
  }
  if (m.vga.mode() == 0x03 && m.config.echo_text_mode) echo_to_host(ch);
  if (ch == '\n') m.vga.teletype('\r', kConsoleColour);
  if (m.vga.teletype(ch, kConsoleColour)) {
    ++m.bell_count;
    if (m.host) m.host->bell();
  }
}

void console_text(Machine& m, const char* text) {
  for (const char* p = text; *p; ++p) console_char(m, static_cast<unsigned char>(*p));
  if (m.vga.mode() == 0x03 && m.config.echo_text_mode) std::fflush(stdout);
}

}  // namespace

void console_putc(char ch) {
  Machine& m = enter_active();
  const char text[2] = {ch, '\0'};
  if (ch == '\0') {
    console_char(m, 0);
    return;
  }
  console_text(m, text);
}

void console_write(const char* text) {
  Machine& m = enter_active();
  if (text) console_text(m, text);
}

bool format_text(std::string& out, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return true;
}

int console_printf(const char* format, ...) {
  Machine& m = enter_active();
  if (!format) return -1;
  std::string s;
  va_list args;
  va_start(args, format);
  const bool formatted = format_text(s, format, args);
  va_end(args);
  if (!formatted) return -1;
  const int n = static_cast<int>(s.size());
  console_text(m, s.c_str());
  return n;
}

void gotoxy(int column, int row) {
  Machine& m = enter_active();
  if (column < 1 || row < 1 || column > m.vga.columns() || row > m.vga.rows()) return;  // as conio does
  m.vga.set_cursor(row - 1, column - 1);
}

int getch() {
  Machine& m = enter_active();
  auto& dos = m.dos();
  if (dos.pending_scan >= 0) {
    const int scan = dos.pending_scan;
    dos.pending_scan = -1;
    return scan;
  }
  m.wait_for([&m] { return !m.keyboard.empty(); });
  const std::uint16_t key = m.keyboard.pop();
  const int ch = key & 0xFF;
  if (ch == 0) dos.pending_scan = key >> 8;  // an extended key: 0, then its scan code
  return ch;
}

bool kbhit() {
  Machine& m = enter_poll();
  if (m.dos().pending_scan >= 0 || !m.keyboard.empty()) return true;
  m.idle_poll();
  return false;
}

// ---- printer -----------------------------------------------------------------

namespace {

// A command's standard input: a command that ends before it has read it all
// must not end this program with SIGPIPE, only fail the print.
bool write_to_command(const std::string& command, const std::string& out) {
  sigset_t pipe_signal, old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  bool ok = false;
  if (std::FILE* pipe = ::popen(command.c_str(), "w")) {
    ok = std::fwrite(out.data(), 1, out.size(), pipe) == out.size();
    ok = std::fflush(pipe) == 0 && ok;
    ok = ::pclose(pipe) == 0 && ok;
  }
  const timespec no_wait{};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return ok;
}

// A file: a plain name lies in the data directory and is confined to it as
// every DOS file is, and must be a regular file; a path the user gave is the
// user's. Nothing waits to be opened: a fifo without a reader at a given path
// fails the print at once, and so does one that cannot take the text.
bool append_to_file(Machine& m, const std::string& target, const std::string& out) {
  int fd = -1;
  if (target.find('/') == std::string::npos) {
    std::string inside;
    switch (dos_confine(target, inside)) {
      case DosEntry::Inside: fd = open_regular(inside, O_WRONLY | O_APPEND, false); break;
      case DosEntry::Missing:
        m.dos().listing.forget();
        fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        break;
      case DosEntry::Refused: break;
    }
  } else {
    fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  }
  if (fd < 0) return false;
  bool ok = out.empty() || disk_write(m, fd, out.data(), out.size()) == static_cast<long>(out.size());
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace

int printer_write(const char* text) {
  Machine& m = enter_active();
  if (!text) return -1;
  m.printer_output += text;
  if (m.printer_output.size() > Machine::kPrinterTail) {
    m.printer_output.erase(0, m.printer_output.size() - Machine::kPrinterTail);
  }
  // The printer stream is a text stream: its lines end in CR LF.
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  const std::string& target = m.config.printer;
  if (target.empty()) return 0;
  const bool ok = target[0] == '|' ? write_to_command(target.substr(1), out) : append_to_file(m, target, out);
  return ok ? 0 : -1;
}

// ---- clock -------------------------------------------------------------------

void dos_getdate(DosDate& date) {
  Machine& m = enter_poll();
  const DateTime d = m.clock.datetime();
  date = DosDate{d.year, d.month, d.day};
  m.idle_poll();
}

void dos_gettime(DosTime& time) {
  Machine& m = enter_poll();
  const DateTime d = m.clock.datetime();
  Nanos within_second = m.clock.now() % kSecond;
  if (!m.clock.is_virtual()) {
    const auto ns = std::chrono::system_clock::now().time_since_epoch();
    within_second = std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count() % kSecond;
  }
  time = DosTime{d.hour, d.minute, d.second, static_cast<int>(within_second / (10 * kMillisecond))};
  m.idle_poll();
}

std::int64_t calendar_time() {
  Machine& m = enter_active();
  return m.clock.calendar_seconds();
}

void delay(unsigned milliseconds) {
  Machine& m = enter_active();
  m.keep_up(Machine::kKeptLag);  // the pause counts from the host's present
  m.wait_until(m.clock.now() + static_cast<Nanos>(milliseconds) * kMillisecond);
}

}  // namespace pc
