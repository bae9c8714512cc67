#pragma once
// Help pages and the received-content viewer.

extern const char chinese_help_page[];
extern const char english_help_page[];

void show_text(const char* text);
void show_help_page(int flag);
void show_help();
// The F3 viewer: shows a received business card, calendar note or print data.
void show_received_content();
