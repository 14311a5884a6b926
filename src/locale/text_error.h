// SPDX-License-Identifier: GPL-2.0-or-later
// A failure worded twice: what() in the user's language, for the dialog and the status lines, and
// the same text in English for the host's log (locale_text.h). Pure: no Windows header.
#pragma once

#include "locale/locale_text.h"

#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace radio {

// One text in both wordings.
struct Wording {
  std::string user; // the user's language
  std::string log;  // English, for the host's log
};

// Both wordings of `key`, filled with the same arguments.
Wording wording(const char *key, std::initializer_list<std::string> arguments = {});

// `prefix` + each wording of `key`: for texts that start with a value of their own ("HTTP 404").
Wording wording_after(const std::string &prefix, const char *key);

class TextError : public std::runtime_error {
public:
  explicit TextError(const char *key, std::initializer_list<std::string> arguments = {});
  explicit TextError(const Wording &words);

  // The English text for the host's log.
  const std::string &log_text() const noexcept { return *log_; }

private:
  // Shared, so that copying the exception cannot throw.
  std::shared_ptr<const std::string> log_;
};

// The reason of `error` for the host's log: a TextError's English text, else what().
std::string log_reason(const std::exception &error);

// Both wordings of `error`: a TextError's, else what() twice.
Wording wording_of(const std::exception &error);

} // namespace radio
