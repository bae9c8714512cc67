#pragma once
// The modal dialogs of the editor screen.

void import_type_dialog();
void send_as_dialog();
void operator_logo_dialog();
