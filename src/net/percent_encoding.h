// SPDX-License-Identifier: GPL-2.0-or-later
// Percent-encoding of query values. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace radio {

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ as "%XX" with
// upper-case hex digits; a space becomes "%20", and each byte of a UTF-8
// sequence is encoded on its own.
std::string percent_encode(std::string_view bytes);

} // namespace radio
