#pragma once
// The network code entry page.

extern const char network_code_page[];
void network_code_entry();
