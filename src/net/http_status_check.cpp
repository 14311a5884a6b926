// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_status_check.h"

#include "locale/text_error.h"

#include <stdexcept>

namespace radio {

std::string require_http_ok(const HttpReply &reply)
{
  // Exactly 200: other success codes such as 204 raise too, and so do redirects, which are not
  // followed.
  if (reply.status != 200) {
    throw TextError(wording_after("HTTP " + std::to_string(reply.status), "Http.StatusHelp"));
  }
  return reply.body;
}

} // namespace radio
