// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_status_check.h"

#include "locale/locale_text.h"

#include <stdexcept>

namespace radio {

// Lets a body through for status 200 alone, so 204 raises too, with its number ahead of the help
// text.
std::string require_http_ok(const HttpReply &reply)
{
  if (reply.status != 200) {
    throw std::runtime_error("HTTP " + std::to_string(reply.status) + text("Http.StatusHelp"));
  }
  return reply.body;
}

} // namespace radio
