// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/servers_text.h"

#include "locale/locale_text.h"

namespace radio {

// Reads the error only for waiting and failed, and the retry time only for waiting; other states
// ignore both.
std::string server_state_text(ServerRowState state, const std::string &error, int retry_in)
{
  switch (state) {
  case ServerRowState::streaming:
    return text(servers_text::kStreaming);
  case ServerRowState::connecting:
    return text(servers_text::kConnecting);
  case ServerRowState::waiting: {
    const std::string seconds = std::to_string(retry_in);
    // An empty error picks the wording without a reason; otherwise the seconds go first and the
    // error second.
    return error.empty() ? text("Servers.Waiting", {seconds}) : text("Servers.WaitingBecause", {seconds, error});
  }
  case ServerRowState::failed:
    // Returned as it is, so an empty error gives an empty text.
    return error;
  case ServerRowState::disabled:
    return text(servers_text::kDisabled);
  // Shares the final return with any value outside the enum.
  case ServerRowState::stopped:
    break;
  }
  return text(servers_text::kStopped);
}

std::string server_bitrate_text(int bitrate)
{
  return std::to_string(bitrate) + " kbps";
}

std::string server_listeners_text(const std::optional<ListenerFigures> &figures)
{
  // A count of 0 gives "0", distinct from the blank for no figures.
  return figures ? std::to_string(figures->current) : std::string();
}

std::string other_servers_summary(size_t streaming, size_t total)
{
  return text("Servers.Summary", {std::to_string(streaming), std::to_string(total)});
}

} // namespace radio
