// SPDX-License-Identifier: GPL-2.0-or-later
// The exports the OBS host looks up in the module. All of them are called on the host's
// user-interface thread.
#include "plugin/module_lifecycle.h"
#include "plugin/plugin_state.h"

#include <obs-module.h>

extern "C" {

__declspec(dllexport) void obs_module_set_pointer(obs_module_t *module)
{
  radio::plugin_state().obs_module_pointer = module;
}

namespace {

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
  return radio::load_module(reinterpret_cast<const void *>(&obs_module_load));
}

__declspec(dllexport) void obs_module_unload(void)
{
  radio::unload_module();
}

} // extern "C"
