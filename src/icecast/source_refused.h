// SPDX-License-Identifier: GPL-2.0-or-later
// The error of a source login that the server refused (or failed to answer): its text for the
// user and for the log, and whether reconnecting may help. A plain exception type; pure.
#pragma once

#include "locale/text_error.h"

namespace radio {

class SourceRefused : public TextError {
public:
  SourceRefused(const Wording &words, bool retry) : TextError(words), retry(retry) {}
  // False when only new settings can help (a wrong password, a refused format, an untrusted
  // certificate): the broadcast should end instead of reconnecting.
  bool retry;
};

} // namespace radio
