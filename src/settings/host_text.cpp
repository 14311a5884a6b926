// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/host_text.h"

namespace radio {

// Byte-wise checks for typed text, with the host check built on the clean-text one.
bool is_clean_text(const std::string &text)
{
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F)
      return false;
  return true;
}

bool is_valid_host_text(const std::string &host, std::string_view also_forbidden)
{
  if (host.empty() || host.size() > 253 || !is_clean_text(host))
    return false;
  // An empty also_forbidden matches nothing, so the second search then gives npos.
  return host.find_first_of(" /\\\t") == std::string::npos && host.find_first_of(also_forbidden) == std::string::npos;
}

} // namespace radio
