// SPDX-License-Identifier: GPL-2.0-or-later
// The exports the OBS host looks up in the module. All of them are called on the host's
// user-interface thread.
#include "plugin/module_lifecycle.h"
#include "plugin/plugin_state.h"

#include "locale/locale_text.h"

#include <obs-module.h>

extern "C" {

obs_module_t *obs_current_module(void)
{
  return radio::plugin_state().obs_module_pointer;
}

// obs_module_set_locale, obs_module_free_locale and obs_module_text: the host chooses the language
// (its own UI's) before load; languages we do not ship fall back to English. The host finds the
// first two by name: exported here, since the host headers export nothing under MinGW.
__declspec(dllexport) void obs_module_set_locale(const char *locale);
__declspec(dllexport) void obs_module_free_locale(void);
OBS_MODULE_USE_DEFAULT_LOCALE("tidecall", "en-US")

__declspec(dllexport) void obs_module_set_pointer(obs_module_t *module)
{
  radio::plugin_state().obs_module_pointer = module;
}

namespace {

// The English texts of the host's log, whatever the host's language: the module's en-US file,
// read with the host's locale functions. Loaded at load, destroyed at unload after every thread
// of the module has ended.
lookup_t *english_lookup = nullptr;

const char *english_text(const char *key)
{
  const char *out = nullptr;
  return english_lookup && text_lookup_getstr(english_lookup, key, &out) ? out : nullptr;
}

// The log's English texts go: at unload, or after a load that failed (the host then unloads the
// module without calling obs_module_unload).
void drop_english_lookup()
{
  radio::set_log_text_lookup(nullptr);
  if (english_lookup)
    text_lookup_destroy(english_lookup);
  english_lookup = nullptr;
}

// The host API this module is built for: 32.2.2, packed as (major << 24) | (minor << 16) | patch.
constexpr uint32_t kHostApiVersion = (32u << 24) | (2u << 16) | 2u;
static_assert(kHostApiVersion == 537001986u, "API 32.2.2");

} // namespace

__declspec(dllexport) uint32_t obs_module_ver(void)
{
  return kHostApiVersion;
}

__declspec(dllexport) const char *obs_module_name(void)
{
  return "Tidecall";
}

__declspec(dllexport) const char *obs_module_description(void)
{
  return "Send an OBS audio mix to SHOUTcast DNAS 2 via legacy source protocol";
}

__declspec(dllexport) const char *obs_module_author(void)
{
  return "Tidecall contributors";
}

__declspec(dllexport) bool obs_module_load(void)
{
  radio::set_text_lookup(&obs_module_text);
  english_lookup = obs_module_load_locale(obs_current_module(), "en-US", "en-US");
  radio::set_log_text_lookup(&english_text);
  if (radio::load_module(reinterpret_cast<const void *>(&obs_module_load)))
    return true;
  drop_english_lookup();
  return false;
}

__declspec(dllexport) void obs_module_unload(void)
{
  radio::unload_module();
  drop_english_lookup();
}

} // extern "C"
