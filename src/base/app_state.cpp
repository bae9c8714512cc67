/*
 * Holds the program's one state record and resets it by assigning a value-initialised one.
 */
#include "base/app_state.h"

AppState app{};

void reset_app_state() { app = AppState{}; }
