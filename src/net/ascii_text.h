// SPDX-License-Identifier: GPL-2.0-or-later
// ASCII trimming and lower-casing of byte strings, shared by the HTTP client,
// the metadata sender and the title extraction. Pure functions, safe on any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace radio {

// Copy of `text` without its leading and trailing space, CR, LF and TAB
// bytes; empty when nothing else remains. Inner bytes are left alone.
std::string trim(std::string_view text);

// Copy of `text` with ASCII A-Z turned into a-z. Every other byte, including
// all bytes of 0x80 and above (UTF-8 sequences), is copied unchanged.
std::string to_lower(std::string_view text);

} // namespace radio
