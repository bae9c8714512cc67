#pragma once
// Program entry, start-up and shut-down.

inline constexpr const char* VERSION_TEXT = "2.8b";
// The copyright and contact lines, shown by the banner, the help pages and
// the network code page.
extern const char COPYRIGHT_LINE[];
extern const char CONTACT_LINE[];

// The first command-line argument ("" when none); the traffic recorder looks
// at it.
extern char command_argument[128];

// The DOS-style entry: argv[1], when present, is the first argument.
// Returns the exit status.
int vek_main(int argc, char** argv);
