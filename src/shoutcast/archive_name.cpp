// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/archive_name.h"

#include <cstdio>

namespace radio {

std::string archive_base_name(const ArchiveTime &t, int attempt)
{
  // The usual name takes 24 characters; snprintf cuts anything beyond the buffer and still
  // terminates it.
  char text[64];
  std::snprintf(text, sizeof text, "Tidecall_%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string name = text;
  // Attempts count from 1, so the first suffix is _2.
  if (attempt > 1)
    name += "_" + std::to_string(attempt);
  return name;
}

} // namespace radio
