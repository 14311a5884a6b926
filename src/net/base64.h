// SPDX-License-Identifier: GPL-2.0-or-later
// Base64 (RFC 4648, standard alphabet, with padding) for HTTP Basic credentials. Pure; safe on
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace radio {

// The bytes of `data` in base64 with '=' padding and no line breaks.
std::string base64_encode(std::string_view data);

} // namespace radio
