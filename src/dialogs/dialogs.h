#pragma once
// The modal dialogs of the editor screen.

void import_type_dialog();
void send_as_dialog();
void operator_logo_dialog();
// The operator logo dialog's code line: mcc and mnc as "%03d - %02d" at text
// cell (18, 14).
void print_network_code();
