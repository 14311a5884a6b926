// SPDX-License-Identifier: GPL-2.0-or-later
// Every text of the other servers' window, its edit dialog, the button that opens it and the
// summary line under the main status, in one place. Pure logic: no Windows header, so it also
// builds natively.
#pragma once

#include "shoutcast/listener_stats_reply.h"

#include <cstdint>
#include <optional>
#include <string>

namespace radio {
namespace servers_text {

inline constexpr const char *kWindowTitle = "その他の配信先";
inline constexpr const char *kColumnServer = "配信先";
inline constexpr const char *kColumnBitrate = "ビットレート";
inline constexpr const char *kColumnState = "状態";
inline constexpr const char *kColumnSent = "送信 KB";
inline constexpr const char *kColumnListeners = "リスナー";
inline constexpr const char *kAdd = "追加…";
inline constexpr const char *kEdit = "編集…";
inline constexpr const char *kRemove = "削除";
inline constexpr const char *kClose = "閉じる";
inline constexpr const char *kNote = "配信開始・停止はメイン画面で、すべての配信先に対して行います。";
inline constexpr const char *kEditTitle = "配信先の設定";
inline constexpr const char *kEnabled = "この配信先に送る";
inline constexpr const char *kName = "名前（任意）";
// The fields the main server has too, labelled as in the main window.
inline constexpr const char *kHost = "サーバー名 / IP";
inline constexpr const char *kPort = "サーバーポート";
inline constexpr const char *kSourcePort = "互換接続ポート";
inline constexpr const char *kSid = "Stream ID";
inline constexpr const char *kPassword = "配信パスワード";
inline constexpr const char *kBitrate = "MP3ビットレート";
inline constexpr const char *kTitles = "曲名（Metadata）も送る";
inline constexpr const char *kOk = "OK";
inline constexpr const char *kCancel = "キャンセル";
inline constexpr const char *kFull = "配信先は4つまでです。";
inline constexpr const char *kStreaming = "配信中";
inline constexpr const char *kConnecting = "接続中…";
inline constexpr const char *kStopped = "停止中";
inline constexpr const char *kDisabled = "無効";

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
