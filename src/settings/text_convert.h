// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 <-> UTF-16 through the Windows conversions. Text is UTF-8 inside the system and
// UTF-16 at Windows calls.
#pragma once

#include <string>

namespace radio {

// Strict: malformed UTF-8 raises std::runtime_error "UTF-8文字列が不正です。".
std::wstring to_wide(const std::string &utf8);
// Never raises; text Windows cannot convert yields what Windows returns.
std::string to_utf8(const std::wstring &wide);

} // namespace radio
