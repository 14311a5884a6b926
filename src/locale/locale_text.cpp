// SPDX-License-Identifier: GPL-2.0-or-later
#include "locale/locale_text.h"

#include <atomic>
#include <vector>

namespace radio {

namespace {

// Turns keys into texts through two installed lookups, one for the user's language and one for the
// log, and reads locale files into a map. Both lookups share one path that falls back to the key,
// so a missing text stays visible and is never an error. The pointers are atomic because any
// thread may ask for a text.
std::atomic<TextLookup> installed_lookup{nullptr};
std::atomic<TextLookup> installed_log_lookup{nullptr};

// The search resumes behind the inserted text, so a replacement is never replaced again. `from`
// must not be empty: it would match at every position and the loop would not end.
void replace_all(std::string &s, const std::string &from, const std::string &to)
{
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string unescape(std::string value)
{
  replace_all(value, "\\n", "\n");
  replace_all(value, "\\t", "\t");
  replace_all(value, "\\r", "\r");
  replace_all(value, "\\\"", "\"");
  return value;
}

// Dropping "\r" as well lets files with CR LF line ends read like those with LF.
std::string trim(const std::string &s)
{
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos)
    return std::string();
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

std::string looked_up(const std::atomic<TextLookup> &installed, const char *key)
{
  // Loaded once, so the null check and the call use the same pointer.
  const TextLookup lookup = installed.load();
  const char *found = lookup ? lookup(key) : nullptr;
  return found ? found : key;
}

} // namespace

void set_text_lookup(TextLookup lookup)
{
  installed_lookup.store(lookup);
}

void set_log_text_lookup(TextLookup lookup)
{
  installed_log_lookup.store(lookup);
}

std::string text(const char *key)
{
  return looked_up(installed_lookup, key);
}

std::string log_text(const char *key)
{
  return looked_up(installed_log_lookup, key);
}

std::string log_text(const char *key, std::initializer_list<std::string> arguments)
{
  return fill_text(log_text(key), arguments);
}

std::string fill_text(const std::string &pattern, std::initializer_list<std::string> arguments)
{
  const std::vector<std::string> args(arguments);
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    // Only one digit is read, so "%12" is the first argument followed by "2". Arguments are not
    // scanned themselves: with "%2" as the first argument, "%1" gives a literal "%2". The pattern
    // "%1 %2 %3" with "8000" and "/live" gives "8000 /live %3".
    if (pattern[i] == '%' && next >= '1' && next <= '9' && size_t(next - '1') < args.size()) {
      out += args[size_t(next - '1')];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string text(const char *key, std::initializer_list<std::string> arguments)
{
  return fill_text(text(key), arguments);
}

std::map<std::string, std::string> parse_locale_file(const std::string &content)
{
  std::map<std::string, std::string> entries;
  size_t line_start = 0;
  // A UTF-8 byte order mark is not part of the first key.
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
    line_start = 3;
  while (line_start < content.size()) {
    size_t line_end = content.find('\n', line_start);
    if (line_end == std::string::npos)
      line_end = content.size();
    const std::string line = trim(content.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
    // The first "=" divides key from value, so a value may hold more of them.
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos)
      continue;
    const std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // The length check keeps a lone quote from counting as both the opening and the closing one;
    // the branch below drops it and leaves an empty value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    else if (!value.empty() && value.front() == '"')
      value = value.substr(1);
    // Unescaping comes after the outer quotes are gone, so an escaped quote inside the text is not
    // mistaken for one of them.
    if (!key.empty())
      entries[key] = unescape(value);
  }
  return entries;
}

} // namespace radio
