// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/metadata_update.h"

#include "locale/text_error.h"

#include "net/http_request.h"
#include "net/http_status_check.h"
#include "net/percent_encoding.h"
#include "net/ascii_text.h"
#include "net/title_fit.h"

#include <stdexcept>

namespace radio {

namespace {

const char *const kRefused = "Shoutcast.TitleRefused";

// Substrings of a lower-cased body by which a server refuses an update despite status 200.
const char *const kRefusalMarks[] = {"invalid password", "unauthorized", "invalid stream", "error"};

} // namespace

std::string build_update_path(const Settings &settings, const std::string &title)
{
  // An empty metadata_password means the stream password is used for updates too.
  const std::string &password = settings.metadata_password.empty() ? settings.password : settings.metadata_password;
  return "/admin.cgi?sid=" + std::to_string(settings.sid) + "&mode=updinfo&pass=" + percent_encode(password) +
         "&song=" + percent_encode(title);
}

std::string build_fitting_update_path(const Settings &settings, const Endpoint &endpoint, const std::string &title)
{
  // Measures the complete head, path and encoding included, for a candidate title. The title's own
  // length would mislead: one Japanese character of three UTF-8 bytes becomes nine once encoded,
  // as in "%E3%81%82".
  const auto request_size = [&](const std::string &song) {
    return build_http_request(endpoint, "GET", build_update_path(settings, song), std::string()).size();
  };
  return build_update_path(settings, fit_title(title, kMaxRequestHeadBytes, request_size));
}

void check_update_reply(const HttpReply &reply)
{
  // The HTTP status is judged first, so the marks are looked for only in the body of an accepted
  // reply. Lower-casing lets "Invalid Password" match the marks, which must themselves stay in
  // lower case.
  const std::string body = to_lower(require_http_ok(reply));
  for (const char *const mark : kRefusalMarks) {
    if (body.find(mark) != std::string::npos)
      throw TextError(kRefused);
  }
}

} // namespace radio
