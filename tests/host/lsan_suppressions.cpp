// What LeakSanitizer leaves out of its report for the host tests (one
// executable): allocations libraries keep for the life of the process, not
// ours to free. libdbus, which SDL talks to, keeps one; fontconfig 2.14
// loses a few patterns while it parses its configuration (text logos).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
