// SPDX-License-Identifier: GPL-2.0-or-later
// Checks of short texts typed by the user: clean text and host names. Pure functions, safe on
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace radio {

// True when no byte is below 0x20 and none is 0x7F (bytes 0x80 and above are allowed).
bool is_clean_text(const std::string &text);

// A host name or IP literal: 1 to 253 bytes, clean, without space, '/', '\' or tab, nor any byte
// of `also_forbidden` (the HTTP endpoint also refuses '?', '#' and '@').
bool is_valid_host_text(const std::string &host, std::string_view also_forbidden = {});

} // namespace radio
