#pragma once
// What the program says of itself, and the argument it was started with.

inline constexpr const char* VERSION_TEXT = "2.8b";
// The copyright and contact lines, shown by the banner, the help pages and
// the network code page.
extern const char COPYRIGHT_LINE[];
extern const char CONTACT_LINE[];

// The first command-line argument ("" when none); the traffic recorder looks
// at it.
extern char command_argument[128];
