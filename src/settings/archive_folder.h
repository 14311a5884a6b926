// SPDX-License-Identifier: GPL-2.0-or-later
// Where the MP3 archive goes when the settings name no folder: the user's Music folder,
// subfolder Tidecall. Any thread.
#pragma once

#include "settings/settings.h"

#include <string>

namespace radio {

// "<Music>\Tidecall" (UTF-8); "" when Windows names no Music folder for the user.
std::string default_archive_folder();

// The folder a broadcast with `settings` archives into: archive_folder, or the default when empty.
std::string archive_folder_in_use(const Settings &settings);

} // namespace radio
