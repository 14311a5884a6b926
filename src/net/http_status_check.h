// SPDX-License-Identifier: GPL-2.0-or-later
// The check every HTTP caller makes of a reply's status. Pure; safe on any thread.
#pragma once

#include <string>

#include "net/http_types.h"

namespace radio {

// Returns the reply's body when its status is 200; otherwise throws
// std::runtime_error("HTTP <status>：接続先・認証・サーバー設定を確認してください。").
std::string require_http_ok(const HttpReply &reply);

} // namespace radio
