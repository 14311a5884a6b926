// settings.json in the module's configuration folder, read and written through the host's
// settings-data API; stored passwords protected for the current Windows user.
// UI thread only.
#pragma once

#include "settings/settings.h"

struct obs_module;

namespace radio {

// Raises std::runtime_error (or std::filesystem::filesystem_error) with a message on failure;
// a missing file gives the defaults.
Settings load_settings(obs_module *module);

} // namespace radio
