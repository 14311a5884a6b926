// SPDX-License-Identifier: GPL-2.0-or-later
// settings.json in the module's configuration folder, read and written through the host's
// settings-data API; stored passwords protected for the current Windows user (secret_protection.h).
// Host user-interface thread only.
#pragma once

#include "locale/text_error.h"
#include "settings/settings.h"

#include <functional>

struct obs_module;
struct obs_data;

namespace radio {

// Reads the file. A missing file gives the defaults. Raises std::runtime_error with a message
// ("設定保存先を取得できません。", "設定ファイルを読めません。", or a stored-password message), or
// std::filesystem::filesystem_error when the file system cannot tell whether the file exists.
// Values are not range-checked here; Settings::validate judges them when they are used.
// `read_more`, when given, also reads the file's data object (keys kept beside the settings, such
// as the hotkey bindings); it is not called when there is no file.
// With `dropped_password` given, a stored password (the stream or title password, or another
// server's) that cannot be read (malformed, or no longer decrypting for this Windows user) does
// not fail the load: that password is left empty, the rest of the file loads, and the password's
// message goes into `dropped_password` (else it stays as it was).
Settings load_settings(obs_module *module, const std::function<void(obs_data *)> &read_more = {},
                       Wording *dropped_password = nullptr);

// Writes the file, creating its folder first. Passwords are written protected when `remember`
// is set, else as empty strings. Raises std::runtime_error ("設定保存先を取得できません。",
// "設定を作成できません。", "パスワードを暗号化できません。", "設定を保存できません。") or
// std::filesystem::filesystem_error when the folder cannot be created. A failed save leaves the
// previous file as the host's safe save leaves it.
// `write_more`, when given, adds its keys to the data object after the settings' own.
void save_settings(obs_module *module, const Settings &settings,
                   const std::function<void(obs_data *)> &write_more = {});

} // namespace radio
