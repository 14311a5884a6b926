// SPDX-License-Identifier: GPL-2.0-or-later
// Turns a Now Playing track into the one line the SHOUTcast server shows as the current song.
// Pure logic: no Windows header, so it also builds natively.
#pragma once

#include "nowplaying/json_value.h"

#include <cstddef>
#include <string>

namespace radio {

// Longest title handed on, in bytes of UTF-8, after joining artist and title.
constexpr std::size_t kMaxTrackTitleBytes = 2048;

// "artist - title", or the title alone when the artist is empty; both taken as the trimmed
// string values of the members "artist" and "title" (a missing or non-string member counts as
// empty). Empty when the track is not an object or its title is empty: such a track yields no
// title. Raises std::runtime_error("曲名が長すぎるか、使用できない文字を含みます。") when the
// result is longer than 2048 bytes or holds a byte below 0x20 or 0x7F. Bytes from 0x80 up pass
// unchanged (UTF-8 validity is checked by whoever takes the title). Any thread.
std::string track_title(const Json &track);

} // namespace radio
