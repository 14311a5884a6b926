// SPDX-License-Identifier: GPL-2.0-or-later
// Expectations of test tables written with the keys of the locale files, in the installed words.
// Header only, no Windows.
#pragma once

#include "locale/locale_text.h"

#include <string>

namespace testing_support {

// An expectation of a table written with keys (tables are built before any test runs, before any
// texts are installed): a key, or "HTTP <status>" and a key, in the words of the installed texts.
// With `for_log`, in the English words of the host's log.
inline std::string worded(const std::string &keyed, bool for_log = false)
{
  const auto word = [for_log](const std::string &key) {
    return for_log ? radio::log_text(key.c_str()) : radio::text(key.c_str());
  };
  if (keyed.rfind("HTTP ", 0) == 0) {
    size_t end = 5;
    while (end < keyed.size() && keyed[end] >= '0' && keyed[end] <= '9')
      ++end;
    return keyed.substr(0, end) + word(keyed.substr(end));
  }
  return word(keyed);
}

} // namespace testing_support
