// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for libobs's module locale: obs_module_load_locale reads <data dir>/locale/<default>.ini,
// then <locale>.ini over it, as libobs does; the data dir is the one the host set.
#include "host_control.h"

#include "locale/locale_text.h"

#include <obs-module.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

// Builds a table of texts from ini files and answers lookups in it by key. A load reads the
// default locale's file, then the requested locale's over it, and hands the table to the caller,
// who owns it until it is destroyed. The directory and the locale name are shared state behind one
// mutex, and a load fails until the directory has been set.
struct text_lookup {
  std::map<std::string, std::string> entries;
};

namespace {
std::mutex locale_mutex;
std::string data_dir;
std::string host_locale = "ja-JP";

bool add_file(text_lookup &lookup, const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream content;
  content << in.rdbuf();
  // Assigning by key lets a later file override an earlier one: if the default file has A and B
  // and the second only A, B keeps its default text.
  for (auto &entry : radio::parse_locale_file(content.str()))
    lookup.entries[entry.first] = entry.second;
  return true;
}
} // namespace

extern "C" {

void host_set_module_data_dir(const char *utf8_dir)
{
  std::lock_guard<std::mutex> lock(locale_mutex);
  data_dir = utf8_dir ? utf8_dir : "";
}

void host_set_locale(const char *locale)
{
  std::lock_guard<std::mutex> lock(locale_mutex);
  host_locale = locale ? locale : "";
}

const char *host_locale_name(void)
{
  std::lock_guard<std::mutex> lock(locale_mutex);
  return host_locale.c_str();
}

__declspec(dllexport) lookup_t *obs_module_load_locale(obs_module_t *, const char *default_locale, const char *locale)
{
  std::lock_guard<std::mutex> lock(locale_mutex);
  if (data_dir.empty() || !default_locale)
    return nullptr;
  auto *lookup = new text_lookup;
  const std::string folder = data_dir + "/locale/";
  if (!add_file(*lookup, folder + default_locale + ".ini")) {
    delete lookup;
    return nullptr;
  }
  // The result is ignored, so a locale without a file of its own keeps the default texts. An equal
  // name is skipped because that file is already in the table.
  if (locale && std::string(locale) != default_locale)
    add_file(*lookup, folder + locale + ".ini");
  return lookup;
}

// The text handed out points into the table, so it is valid only until text_lookup_destroy; on
// failure *out stays untouched.
__declspec(dllexport) bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out)
{
  if (!lookup || !lookup_val)
    return false;
  const auto found = lookup->entries.find(lookup_val);
  if (found == lookup->entries.end())
    return false;
  *out = found->second.c_str();
  return true;
}

__declspec(dllexport) void text_lookup_destroy(lookup_t *lookup)
{
  delete lookup;
}

} // extern "C"
