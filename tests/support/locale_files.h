// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's locale files of the source tree (data/locale), read as the host reads them, and
// installed as the texts of code linked into a test program. Header only, no Windows: for the
// pure tests natively and under Wine alike. The folder comes from TIDECALL_LOCALE_DIR.
#pragma once

#include "locale/locale_text.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace testing_support {

inline std::map<std::string, std::string> read_locale(const std::string &language)
{
  std::ifstream in(std::string(TIDECALL_LOCALE_DIR) + "/" + language + ".ini", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return radio::parse_locale_file(content.str());
}

// Every text of the code under test from `language`'s file (English where it has none), and the
// texts of the host's log from the English file, as the plug-in installs them at load.
inline void use_locale(const std::string &language)
{
  static std::map<std::string, std::string> english;
  radio::set_log_text_lookup(nullptr);
  english = read_locale("en-US");
  radio::set_log_text_lookup([](const char *key) -> const char * {
    const auto found = english.find(key);
    return found == english.end() ? nullptr : found->second.c_str();
  });
  static std::map<std::string, std::string> texts;
  radio::set_text_lookup(nullptr);
  texts = read_locale("en-US");
  for (auto &entry : read_locale(language))
    texts[entry.first] = entry.second;
  radio::set_text_lookup([](const char *key) -> const char * {
    const auto found = texts.find(key);
    return found == texts.end() ? nullptr : found->second.c_str();
  });
}

} // namespace testing_support
