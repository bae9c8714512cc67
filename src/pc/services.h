#pragma once
// What the program calls where a DOS program calls an interrupt or an I/O
// port: the CPU's interrupt flag and vectors, port I/O, BIOS video, keyboard,
// timer and serial services, the mouse driver, DOS files, console, printer,
// clock and far heap, and the C runtime's random generator.
//
// Every call works on the current machine (pc::Machine, see machine.h). Each
// call is an "instruction boundary": due events run and, when interrupts are
// enabled, pending interrupts are delivered before the call returns.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// ---- CPU -------------------------------------------------------------------
using InterruptHandler = void (*)();

std::uint8_t inportb(std::uint16_t port);             // in al, dx
void outportb(std::uint16_t port, std::uint8_t value);  // out dx, al
void disable();                                         // cli
void enable();                                          // sti; delivers what is pending
bool interrupts_enabled();
InterruptHandler getvect(int vector);                   // DOS int 21h AH=35h
void setvect(int vector, InterruptHandler handler);     // DOS int 21h AH=25h
// Calls a handler as an interrupt does (flags pushed, interrupts disabled
// while it runs, the flag restored on return). Used to chain to the
// previous owner of a vector.
void call_interrupt_handler(InterruptHandler handler);

// ---- Memory ----------------------------------------------------------------
// Byte and word access to real-mode memory. Only the BIOS data area
// (segment 0x40) and display memory (segment 0xA000) exist; other reads give
// 0xFF and other writes are ignored.
std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset);
std::uint16_t peek(std::uint16_t segment, std::uint16_t offset);  // little-endian word
void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

// Display memory at segment 0xA000. In mode 0x13 the 64000 bytes are the
// pixels; in mode 0x12 a write goes to every plane enabled in the sequencer's
// map mask and a read comes from the graphics controller's read map (plane 0
// unless changed).
std::uint8_t video_read(std::uint16_t offset);
void video_write(std::uint16_t offset, std::uint8_t value);
// The whole mode-0x13 screen at once (the dialogs' 64000-byte copies).
void video_copy_out(std::uint8_t* dest, std::size_t count);
void video_copy_in(const std::uint8_t* src, std::size_t count);

// ---- BIOS video, int 10h ---------------------------------------------------
void bios_set_mode(std::uint8_t mode);                          // AH=00h; clears the screen
void bios_set_cursor(std::uint8_t row, std::uint8_t column);    // AH=02h, page 0, 0-based
void bios_get_cursor(std::uint8_t& row, std::uint8_t& column);  // AH=03h
// AH=09h: character and attribute at the cursor, `count` times, cursor not moved.
void bios_write_char_attr(std::uint8_t ch, std::uint8_t attribute, std::uint16_t count);
// AH=0Eh: teletype output as the DOS console uses it (CR, LF, BEL, wrap, scroll).
void bios_teletype(std::uint8_t ch, std::uint8_t colour);
void bios_write_pixel(std::uint16_t x, std::uint16_t y, std::uint8_t colour);  // AH=0Ch
std::uint8_t bios_read_pixel(std::uint16_t x, std::uint16_t y);                // AH=0Dh

// ---- BIOS keyboard, int 16h ------------------------------------------------
bool bios_key_ready();        // AH=01h: a key word is waiting (not taken)
std::uint16_t bios_read_key();  // AH=00h: waits for and takes a key word

// ---- BIOS timer ------------------------------------------------------------
// Ticks since power-on, 18.2 per second (the BIOS tick counter at 0040:006C).
std::int32_t bios_ticks();

// ---- BIOS serial, int 14h --------------------------------------------------
// AH=00h: programs the line control and divisor of COM`port`+1 from `params`
// (bits 7-5 speed, 4-3 parity, 2 stop bits, 1-0 word length).
void bios_serial_init(std::uint8_t params, std::uint16_t port);
// The speeds the device on COM`port`+1 can run at, one bit each as
// serial_device.h gives them (bit 1 9600 ... bit 5 115200 bit/s): the
// plug-and-play report an infrared port of the PC gives of its transceiver.
// A port with nothing on it, or a device that says nothing, reports all.
std::uint8_t serial_port_speeds(std::uint16_t port);

// ---- Mouse driver, int 33h -------------------------------------------------
// The driver's registers in and out, for functions 0 (reset and status),
// 1 (show), 2 (hide) and 3 (buttons and position).
void int33(std::uint16_t& ax, std::uint16_t& bx, std::uint16_t& cx, std::uint16_t& dx);

// ---- DOS console -----------------------------------------------------------
// Text to the console at the cursor: in mode 0x03 into the text screen and to
// the host's standard output (code page 437 shown as UTF-8), in graphics
// modes through BIOS teletype in colour 7 (light grey) on black, each
// character replacing its whole cell. BEL (0x07) rings the bell; LF starts a
// new line (the C library's console stream writes it as CR LF); TAB moves to
// the next multiple of 8 columns.
void console_putc(char ch);
void console_write(const char* text);
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Moves the console cursor to the 1-based cell (column, row); a cell off the
// screen is ignored, as conio's gotoxy does.
void gotoxy(int column, int row);
// DOS console input without echo: waits for a key and returns its character;
// an extended key returns 0 first and its scan code on the next call.
int getch();
bool kbhit();

// ---- DOS files, int 21h ----------------------------------------------------
// File names are plain names in the current directory (no path separators);
// they are matched without regard to case. A file the user may not write
// cannot be opened for writing, even by root.
enum OpenFlags : unsigned {
  kOpenRead = 1,
  kOpenWrite = 2,
  kOpenReadWrite = 3,
  kOpenCreate = 4,  // create an ordinary writable file when missing; never truncates
};
// Handles are numbered from 5 (0..4 are DOS's standard devices); at most 20
// files are open at once.
int dos_open(const char* name, unsigned flags);  // handle >= 0, or -1
int dos_read(int handle, void* buffer, unsigned count);          // bytes read, or -1
// A write may write fewer bytes than asked (a full disk); a write of no bytes
// makes the file end at the current position, as DOS does.
int dos_write(int handle, const void* buffer, unsigned count);   // bytes written, or -1
long dos_seek(int handle, long offset, int whence);              // SEEK_SET/CUR/END; -1 on error
int dos_close(int handle);                                       // 0, or -1 (also when the close fails)
int dos_delete(const char* name);                                // int 21h AH=41h: 0, or -1

// Text streams (the C library's "t" modes): LF is written as CR LF, CR LF is
// read as LF, Ctrl-Z ends a read. Writes go to the disk at once; text_puts
// and text_printf fail (EOF, -1) when the disk does not take all of it, and
// text_close returns EOF when any write of the stream failed.
struct TextFile;
TextFile* text_open(const char* name, const char* mode);  // "r", "a", "a+"; nullptr on failure
char* text_gets(char* buffer, int size, TextFile* file);  // fgets
int text_puts(const char* text, TextFile* file);          // fputs
int text_printf(TextFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int text_close(TextFile* file);                            // 0, or EOF

// Find first / find next with attribute 0: ordinary files in the current
// directory whose names fit 8.3, reported in upper case, in name order.
// Patterns are DOS wildcards matched without regard to case on the name and
// the extension separately: '?' is any character, '*' fills the rest of its
// part with '?', so "*" alone finds names without an extension and "*.*" all.
// Names that do not fit 8.3 (long, two dots, a leading dot, blanks or other
// characters DOS does not allow) are not listed.
struct FindData {
  char name[13] = {};
  std::vector<std::string> matches;  // private to the search
  std::size_t next = 0;
};
int dos_findfirst(const char* pattern, FindData* data, int attributes);  // 0 found, -1 none
int dos_findnext(FindData* data);                                        // 0 found, -1 none

// The standard printer stream (PRN), a text stream (LF written as CR LF):
// appended to the file MachineConfig::printer names (default "printer.txt" in
// the current directory), or piped to the command after a leading '|'.
// 0 when the printer took it all, -1 when not (a full disk, a command that
// failed).
int printer_write(const char* text);

// ---- DOS clock -------------------------------------------------------------
struct DosDate { int year, month, day; };
struct DosTime { int hour, minute, second, hundredths; };
void dos_getdate(DosDate& date);  // AH=2Ah
void dos_gettime(DosTime& time);  // AH=2Ch
std::int64_t calendar_time();     // the C library's time()
void delay(unsigned milliseconds);  // the C library's delay()

// ---- Far heap --------------------------------------------------------------
void* farmalloc(unsigned long bytes);  // nullptr when the budget is spent
void farfree(void* block);

// ---- C runtime -------------------------------------------------------------
inline constexpr int kRandMax = 32767;
void crt_srand(unsigned seed);
int crt_rand();  // 0 .. 32767

}  // namespace pc
