/*
 * Supplies weak, do-nothing dialog functions, which the linker drops in favour of a strong
 * definition of the same name.
 */
#include "dialogs/dialogs.h"
#include "dialogs/file_browser.h"
#include "dialogs/network_code_entry.h"
__attribute__((weak)) void import_type_dialog() {}
__attribute__((weak)) void send_as_dialog() {}
__attribute__((weak)) void operator_logo_dialog() {}
__attribute__((weak)) int file_browser(char*) { return 0; }
__attribute__((weak)) void dir_list_build() {}
__attribute__((weak)) void dir_list_append(DirEntry*) {}
__attribute__((weak)) void dir_list_free() {}
__attribute__((weak)) void browser_draw_list() {}
__attribute__((weak)) void browser_mark() {}
__attribute__((weak)) void bank_preview(const char*) {}
// A const at namespace scope is internal to its file by default; extern gives it the external
// linkage that weak requires.
extern __attribute__((weak)) const char network_code_page[] = "";
__attribute__((weak)) void network_code_entry() {}
