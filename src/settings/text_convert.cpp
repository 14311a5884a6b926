// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/text_convert.h"

#include "locale/text_error.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace radio {

// Both conversions call Windows twice, first to measure and then to fill a string of that size;
// bad input raises here, but not in to_utf8.
std::wstring to_wide(const std::string &utf8)
{
  // Windows fails a zero length, which would read as malformed text below.
  if (utf8.empty())
    return std::wstring();
  if (utf8.size() > size_t(INT_MAX))
    throw TextError("Settings.BadUtf8");
  const int in_size = int(utf8.size());
  // The explicit length keeps embedded nulls and counts no terminator: the three bytes of "あ" give
  // n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, nullptr, 0);
  if (n == 0)
    throw TextError("Settings.BadUtf8");
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, &out[0], n);
  return out;
}

std::string to_utf8(const std::wstring &wide)
{
  if (wide.empty() || wide.size() > size_t(INT_MAX))
    return std::string();
  const int in_size = int(wide.size());
  // With flags 0 a lone surrogate becomes U+FFFD instead of failing the call.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), in_size, nullptr, 0, nullptr, nullptr);
  if (n <= 0)
    return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), in_size, &out[0], n, nullptr, nullptr);
  return out;
}

} // namespace radio
