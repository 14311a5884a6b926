// SPDX-License-Identifier: GPL-2.0-or-later
// The pure pieces of a title update on a SHOUTcast DNAS 2: the request path and the judgement
// of the server's reply. No Windows header and no I/O; safe on any thread.
#pragma once

#include "net/http_types.h"
#include "settings/settings.h"

#include <string>

namespace radio {

// "/admin.cgi?sid=" + Stream ID in decimal + "&mode=updinfo&pass=" + the encoded password +
// "&song=" + the encoded title. The password is metadata_password when it is not empty, else
// the stream password. Password and title go through percent_encode, so no byte of them can
// end the request line, add a header or add a parameter.
std::string build_update_path(const Settings &settings, const std::string &title);

// build_update_path for the request that goes to `endpoint` (build_http_request): a title that
// would make the request's head longer than kMaxRequestHeadBytes is cut, at a character, and
// ends in "…" (Icecast's /admin.cgi never answers a longer one; the longest Japanese titles
// pass it once encoded).
std::string build_fitting_update_path(const Settings &settings, const Endpoint &endpoint, const std::string &title);

// Accepts the reply to an update or raises std::runtime_error: a status other than 200 raises
// the message of require_http_ok; a body holding "invalid password", "unauthorized",
// "invalid stream" or "error" in any case raises the server's refusal
// "SHOUTcastが更新を拒否しました。更新用パスワード・SIDを確認してください。". Any other body,
// the empty one included, is a success.
void check_update_reply(const HttpReply &reply);

} // namespace radio
