// SPDX-License-Identifier: GPL-2.0-or-later
// Every user-visible text of the Icecast source, title and listener paths, in one place. None of
// them ever carries the password or the Basic credentials.
#pragma once

namespace radio::icecast_text {

// The server record.
inline constexpr const char *const kMountWithoutSlash = "マウントポイントは「/」で始めてください（例: /live）。";
inline constexpr const char *const kMountBadText =
    "マウントポイントに使用できない文字が含まれます（空白・?・#・%・日本語などは不可）。";
inline constexpr const char *const kUserBadText = "ユーザー名に使用できない文字が含まれます（コロン不可）。";
inline constexpr const char *const kStationBadText = "局名またはURLに使用できない文字が含まれます。";
inline constexpr const char *const kPasswordBad = "配信パスワードが空、長すぎる、または使用できない文字を含みます。";

// The status while a connection attempt runs: kConnecting + port + " " + mount, kConnectingTls
// when it is TLS, then "）".
inline constexpr const char *const kConnecting = "接続中…（Icecast ポート ";
inline constexpr const char *const kConnectingTls = "・TLS";

// The answers to a source request. A refusal's text is "HTTP " + its status + one of these.
inline constexpr const char *const kUnauthorized =
    "：Icecastがユーザー名またはパスワードを拒否しました。ユーザー名・パスワード・マウントポイントを確認してください。";
inline constexpr const char *const kMountInUse =
    "：マウントポイントが使用中です。前の接続が残っている可能性があるため、少し待って再接続します。";
inline constexpr const char *const kBadRequest =
    "：Icecastが配信要求を受け付けませんでした。マウントポイントと設定を確認してください。";
inline constexpr const char *const kUnsupportedType =
    "：IcecastがMP3（audio/mpeg）を受け付けません。マウントポイントの設定を確認してください。";
inline constexpr const char *const kTooManyConnections = "：同じユーザーの接続が多すぎます。少し待って再接続します。";
inline constexpr const char *const kServerFull = "：Icecastの配信元の数が上限に達しています。少し待って再接続します。";
inline constexpr const char *const kOtherStatus =
    "：Icecastが配信を受け付けませんでした。接続先・ポート・マウントポイントを確認してください。";
// The answers that are no refusal.
inline constexpr const char *const kNoAnswer =
    "Icecastから5秒以内に応答がありません。ホスト・ポート・TLSの設定を確認してください。";
inline constexpr const char *const kGarbage = "Icecastの応答が不正です。接続先がIcecastか確認してください。";
inline constexpr const char *const kClosedWithoutAnswer = "Icecastが応答せずに接続を閉じました。";

// Title updates.
inline constexpr const char *const kTitleRefused =
    "Icecastが曲名の更新を拒否しました。マウントポイント・ユーザー名・パスワードを確認してください。";

} // namespace radio::icecast_text
