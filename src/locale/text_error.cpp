// SPDX-License-Identifier: GPL-2.0-or-later
#include "locale/text_error.h"

namespace radio {

// Words a failure in both languages at the moment it is made, so the texts travel with the
// exception and need no later lookup. The user's text becomes what(), the English one is kept
// beside it.
Wording wording(const char *key, std::initializer_list<std::string> arguments)
{
  return Wording{text(key, arguments), log_text(key, arguments)};
}

Wording wording_after(const std::string &prefix, const char *key)
{
  return Wording{prefix + text(key), prefix + log_text(key)};
}

TextError::TextError(const char *key, std::initializer_list<std::string> arguments) : TextError(wording(key, arguments))
{
}

TextError::TextError(const Wording &words)
    : std::runtime_error(words.user), log_(std::make_shared<const std::string>(words.log))
{
}

std::string log_reason(const std::exception &error)
{
  // The pointer form of dynamic_cast gives null for other exception types, whose what() then
  // serves the log.
  const auto *worded = dynamic_cast<const TextError *>(&error);
  return worded ? worded->log_text() : std::string(error.what());
}

Wording wording_of(const std::exception &error)
{
  return Wording{error.what(), log_reason(error)};
}

} // namespace radio
