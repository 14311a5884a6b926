// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 <-> UTF-16 for the stand-in host's file functions.
#pragma once
#include <windows.h>
#include <string>

namespace host {
inline std::wstring widen(const char *utf8)
{
  if (!utf8 || !*utf8)
    return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1)
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &out[0], n);
  return out;
}
} // namespace host
