// SPDX-License-Identifier: GPL-2.0-or-later
#include "nowplaying/track_title.h"

#include "locale/text_error.h"

#include "net/ascii_text.h"

#include <stdexcept>

namespace radio {

namespace {

const char *const kBadTitle = "NowPlaying.BadTitle";

bool has_control_byte(const std::string &text)
{
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control bytes
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      return true;
  }
  return false;
}

} // namespace

std::string track_title(const Json &track)
{
  if (!track.is_object())
    return std::string();
  const std::string artist = trim(track["artist"].string_value());
  const std::string title = trim(track["title"].string_value());
  // An artist alone is not enough: deliver_track then skips the callback.
  if (title.empty())
    return std::string();
  std::string result = artist.empty() ? title : artist + " - " + title;
  // The limit includes the three bytes of " - ": 1000 + 3 + 1045 is accepted, one byte more
  // raises. Nothing is shortened.
  if (result.size() > kMaxTrackTitleBytes || has_control_byte(result))
    throw TextError(kBadTitle);
  return result;
}

} // namespace radio
