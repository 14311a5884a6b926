// SPDX-License-Identifier: GPL-2.0-or-later
// The locale keys of every user-visible text of the Icecast source, title and listener paths, in
// one place; text(key) words them in the user's language. None of them ever carries the password
// or the Basic credentials.
#pragma once

#include "locale/locale_text.h"

namespace radio::icecast_text {

// The server record.
inline constexpr const char *const kMountWithoutSlash = "Icecast.MountWithoutSlash";
inline constexpr const char *const kMountBadText = "Icecast.MountBadText";
inline constexpr const char *const kUserBadText = "Icecast.UserBadText";
inline constexpr const char *const kStationBadText = "Settings.StationBadText";
inline constexpr const char *const kPasswordBad = "Icecast.PasswordBad";

// The answers to a source request. A refusal's text is "HTTP " + its status + the text of one of these.
inline constexpr const char *const kUnauthorized = "Icecast.Unauthorized";
inline constexpr const char *const kMountInUse = "Icecast.MountInUse";
inline constexpr const char *const kBadRequest = "Icecast.BadRequest";
inline constexpr const char *const kUnsupportedType = "Icecast.UnsupportedType";
inline constexpr const char *const kTooManyConnections = "Icecast.TooManyConnections";
inline constexpr const char *const kServerFull = "Icecast.ServerFull";
inline constexpr const char *const kOtherStatus = "Icecast.OtherStatus";
// The answers that are no refusal.
inline constexpr const char *const kNoAnswer = "Icecast.NoAnswer";
inline constexpr const char *const kGarbage = "Icecast.Garbage";
inline constexpr const char *const kClosedWithoutAnswer = "Icecast.ClosedWithoutAnswer";

// Title updates.
inline constexpr const char *const kTitleRefused = "Icecast.TitleRefused";

} // namespace radio::icecast_text
