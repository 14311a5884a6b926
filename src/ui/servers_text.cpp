// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/servers_text.h"

namespace radio {

std::string server_state_text(ServerRowState state, const std::string &error, int retry_in)
{
  switch (state) {
  case ServerRowState::streaming:
    return servers_text::kStreaming;
  case ServerRowState::connecting:
    return servers_text::kConnecting;
  case ServerRowState::waiting: {
    std::string text = std::to_string(retry_in) + "秒後に再接続";
    if (!error.empty())
      text += "（" + error + "）";
    return text;
  }
  case ServerRowState::failed:
    return error;
  case ServerRowState::disabled:
    return servers_text::kDisabled;
  case ServerRowState::stopped:
    break;
  }
  return servers_text::kStopped;
}

std::string server_bitrate_text(int bitrate)
{
  return std::to_string(bitrate) + " kbps";
}

std::string server_listeners_text(const std::optional<ListenerFigures> &figures)
{
  return figures ? std::to_string(figures->current) : std::string();
}

std::string other_servers_summary(size_t streaming, size_t total)
{
  return "他の配信先：" + std::to_string(streaming) + "/" + std::to_string(total) + " 配信中";
}

} // namespace radio
