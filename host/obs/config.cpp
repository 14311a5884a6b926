// Stand-in for the module configuration folder and libobs memory functions.
#include "host_control.h"

#include <obs-module.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex config_mutex;
std::string config_dir;
}

extern "C" {

void host_set_config_dir(const char *utf8_dir)
{
  std::lock_guard<std::mutex> lock(config_mutex);
  config_dir = utf8_dir ? utf8_dir : "";
}

__declspec(dllexport) void bfree(void *ptr)
{
  free(ptr);
}

__declspec(dllexport) char *obs_module_get_config_path(obs_module_t *module, const char *file)
{
  (void)module;
  std::lock_guard<std::mutex> lock(config_mutex);
  if (config_dir.empty())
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
