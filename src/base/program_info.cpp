#include "base/program_info.h"

const char COPYRIGHT_LINE[] = "Vekpaint 2.8b  Copyright (C) 2026 The Vekpaint developers, GPL-2.0-or-later";
// Vekpaint has no web site and no mail address of its own; the contact line
// says where its papers are instead.
const char CONTACT_LINE[] = "No web site, no e-mail: README.md and LICENSE come with the source";

char command_argument[128];
