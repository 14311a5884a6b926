// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/title_fit.h"

#include <vector>

namespace radio {

std::string fit_title(const std::string &title, std::size_t limit,
                      const std::function<std::size_t(const std::string &)> &request_size)
{
  if (request_size(title) <= limit)
    return title;
  const std::string ellipsis = "\xE2\x80\xA6";
  // Where a character starts (a UTF-8 continuation byte is 10xxxxxx): the places a cut may fall.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80)
      cuts.push_back(i);
  }
  // The longest start that fits, by halving: a longer start never makes a shorter request.
  // The starts ending at cuts[0 .. fits - 1] fit, those ending at cuts[too_long ..] do not.
  std::size_t fits = 0;
  std::size_t too_long = cuts.size();
  while (fits < too_long) {
    const std::size_t middle = fits + (too_long - fits) / 2;
    if (request_size(title.substr(0, cuts[middle]) + ellipsis) <= limit)
      fits = middle + 1;
    else
      too_long = middle;
  }
  return title.substr(0, fits == 0 ? 0 : cuts[fits - 1]) + ellipsis;
}

} // namespace radio
