// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_status_check.h"

#include <stdexcept>

namespace radio {

std::string require_http_ok(const HttpReply &reply)
{
  if (reply.status != 200) {
    throw std::runtime_error("HTTP " + std::to_string(reply.status) +
                             "：接続先・認証・サーバー設定を確認してください。");
  }
  return reply.body;
}

} // namespace radio
