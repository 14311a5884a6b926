// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_target.h"

#include "locale/text_error.h"

#include "icecast/icecast_texts.h"
#include "settings/host_text.h"

#include <stdexcept>

namespace radio {

namespace {

// Checks a target's text fields before they are put into a request. The mount has the strictest
// rule, since it stands bare in the request line, where a space would end it; bytes from 0x7F up,
// and so all non-ASCII UTF-8, are refused too. The checks run in a fixed order and the first to
// fail decides the message.
bool is_mount_byte(char c)
{
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F && c != '?' && c != '#' && c != '%';
}

} // namespace

void IcecastTarget::validate() const
{
  // The test for empty must come first: front() on an empty string is undefined.
  if (mount.empty() || mount.front() != '/')
    throw TextError(icecast_text::kMountWithoutSlash);
  if (mount.size() > 255)
    throw TextError(icecast_text::kMountBadText);
  for (const char c : mount)
    if (!is_mount_byte(c))
      throw TextError(icecast_text::kMountBadText);
  if (user.size() > 255 || !is_clean_text(user) || user.find(':') != std::string::npos)
    throw TextError(icecast_text::kUserBadText);
  if (password.empty() || password.size() > 512 || !is_clean_text(password))
    throw TextError(icecast_text::kPasswordBad);
  // They become header lines: a line break in them would end the request early.
  if (!is_clean_text(station) || !is_clean_text(url) || station.size() > 512 || url.size() > 1024)
    throw TextError(icecast_text::kStationBadText);
}

} // namespace radio
