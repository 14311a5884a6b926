// SPDX-License-Identifier: GPL-2.0-or-later
// What the module's entry points do, kept apart from the exports so that it can be tested
// in-process. Host user-interface thread only.
#pragma once

#include <windows.h>

#include <obs-frontend-api.h>

namespace radio {

// Load steps: own handle and file name, LAME path, Broadcaster, settings, Tools-menu item,
// event callback, log line. `code_address` is any address inside the module. False when the
// module is not ready; a failed load leaves no Broadcaster and registers nothing.
bool load_module(const void *code_address);
// Closes the dialog, then stops and destroys the Broadcaster.
void unload_module();

// Host callbacks registered by load_module.
void on_tools_menu(void *private_data);
void on_frontend_event(enum obs_frontend_event event, void *private_data);

} // namespace radio
