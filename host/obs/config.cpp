// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for the module configuration folder and libobs memory functions.
#include "host_control.h"

#include <obs-module.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// The module object handed to the plug-in; only its address matters.
struct obs_module {
  char unused;
};

namespace {
std::mutex config_mutex;
std::string config_dir;
obs_module module_object;
const void *last_module = nullptr;
} // namespace

extern "C" {

void host_set_config_dir(const char *utf8_dir)
{
  std::lock_guard<std::mutex> lock(config_mutex);
  config_dir = utf8_dir ? utf8_dir : "";
}

obs_module *host_module_object(void)
{
  return &module_object;
}

const void *host_config_last_module(void)
{
  std::lock_guard<std::mutex> lock(config_mutex);
  return last_module;
}

__declspec(dllexport) void bfree(void *ptr)
{
  free(ptr);
}

__declspec(dllexport) char *obs_module_get_config_path(obs_module_t *module, const char *file)
{
  std::lock_guard<std::mutex> lock(config_mutex);
  last_module = module;
  if (module != &module_object || config_dir.empty())
    return nullptr;
  std::string path = config_dir;
  if (file && *file) {
    if (path.back() != '/' && path.back() != '\\')
      path += '/';
    path += file;
  }
  char *out = static_cast<char *>(malloc(path.size() + 1));
  memcpy(out, path.c_str(), path.size() + 1);
  return out;
}

} // extern "C"
