// SPDX-License-Identifier: GPL-2.0-or-later
// Every text of the other servers' window, its edit dialog, the button that opens it and the
// summary line under the main status, in one place: the keys of the locale files, which text(key)
// words in the user's language, and the texts filled in. Pure logic: no Windows header, so it also
// builds natively.
#pragma once

#include "locale/locale_text.h"
#include "shoutcast/listener_stats_reply.h"

#include <cstdint>
#include <optional>
#include <string>

namespace radio {
namespace servers_text {

inline constexpr const char *kWindowTitle = "Servers.WindowTitle";
inline constexpr const char *kColumnServer = "Servers.ColumnServer";
inline constexpr const char *kColumnBitrate = "Servers.ColumnBitrate";
inline constexpr const char *kColumnState = "Servers.ColumnState";
inline constexpr const char *kColumnSent = "Servers.ColumnSent";
inline constexpr const char *kColumnListeners = "Servers.ColumnListeners";
inline constexpr const char *kAdd = "Servers.Add";
inline constexpr const char *kEdit = "Servers.Edit";
inline constexpr const char *kRemove = "Servers.Remove";
inline constexpr const char *kClose = "Dialog.Close";
inline constexpr const char *kNote = "Servers.Note";
inline constexpr const char *kEditTitle = "Servers.EditTitle";
inline constexpr const char *kEnabled = "Servers.Enabled";
inline constexpr const char *kName = "Servers.Name";
// The fields the main server has too, labelled as in the main window.
inline constexpr const char *kHost = "Dialog.Host";
inline constexpr const char *kPort = "Dialog.Port";
inline constexpr const char *kSourcePort = "Dialog.SourcePort";
inline constexpr const char *kSid = "Dialog.StreamId";
inline constexpr const char *kPassword = "Dialog.Password";
inline constexpr const char *kBitrate = "Dialog.Bitrate";
inline constexpr const char *kTitles = "Servers.Titles";
inline constexpr const char *kOk = "Servers.Ok";
inline constexpr const char *kCancel = "Servers.Cancel";
inline constexpr const char *kFull = "Settings.TooManyServers";
inline constexpr const char *kDuringBroadcast = "Servers.ChangedDuringBroadcast";
inline constexpr const char *kStreaming = "Servers.Streaming";
inline constexpr const char *kConnecting = "Servers.Connecting";
inline constexpr const char *kStopped = "Servers.Stopped";
inline constexpr const char *kDisabled = "Servers.Disabled";

} // namespace servers_text

// What one other server is doing, as its list row shows it.
enum class ServerRowState { stopped, disabled, connecting, streaming, waiting, failed };

// The state column: "配信中", "接続中…", "3秒後に再接続（<error>）", the error text of a server that
// gave up, "停止中" or "無効".
std::string server_state_text(ServerRowState state, const std::string &error, int retry_in);
// The bitrate column: "192 kbps".
std::string server_bitrate_text(int bitrate);
// The listener column: the current count, or "" without figures.
std::string server_listeners_text(const std::optional<ListenerFigures> &figures);
// The line under the main server's status: "他の配信先：2/3 配信中".
std::string other_servers_summary(size_t streaming, size_t total);

} // namespace radio
