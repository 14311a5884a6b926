// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for libobs's hotkeys: frontend hotkeys with their bindings, saved and loaded as data
// arrays of {"key": ...} objects as libobs does, and key presses injected by tests. As in
// libobs, callbacks run on a hotkey thread with the hotkey lock held, so a callback that calls
// back into the hotkey functions deadlocks here as it would there.
//
// Threads: any thread may call everything; `hotkey_mutex` guards the registry and is held while
// a callback runs (on the injecting thread's helper thread).
#include "data_types.h"
#include "host_control.h"

#include <obs.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Hotkey {
  std::string name;
  std::string description;
  obs_hotkey_func func;
  void *data;
  nlohmann::ordered_json bindings = nlohmann::ordered_json::array();
};

std::mutex hotkey_mutex;
std::map<obs_hotkey_id, Hotkey> hotkeys; // in registration order (ids grow)
obs_hotkey_id next_id = 0;

Hotkey *find_by_name(const char *name)
{
  for (auto &[id, h] : hotkeys)
    if (name && h.name == name)
      return &h;
  return nullptr;
}

} // namespace

extern "C" {

__declspec(dllexport) obs_hotkey_id
    obs_hotkey_register_frontend(const char *name, const char *description, obs_hotkey_func func, void *data)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  const obs_hotkey_id id = next_id++;
  hotkeys[id] = Hotkey{name ? name : "", description ? description : "", func, data};
  return id;
}

__declspec(dllexport) void obs_hotkey_unregister(obs_hotkey_id id)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  hotkeys.erase(id);
}

__declspec(dllexport) obs_data_array_t *obs_hotkey_save(obs_hotkey_id id)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  auto it = hotkeys.find(id);
  if (it == hotkeys.end())
    return nullptr;
  obs_data_array *array = new obs_data_array;
  array->items = it->second.bindings;
  return array;
}

__declspec(dllexport) void obs_hotkey_load(obs_hotkey_id id, obs_data_array_t *data)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  auto it = hotkeys.find(id);
  if (it == hotkeys.end() || !data)
    return;
  it->second.bindings = nlohmann::ordered_json::array();
  for (const auto &item : data->items)
    if (item.is_object() && item.contains("key") && item["key"].is_string())
      it->second.bindings.push_back(item);
}

size_t host_hotkey_count(void)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  return hotkeys.size();
}

int host_hotkey_info(size_t index, char *name, size_t name_size, char *description, size_t description_size)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  if (index >= hotkeys.size())
    return 0;
  auto it = hotkeys.begin();
  std::advance(it, index);
  if (name && name_size)
    snprintf(name, name_size, "%s", it->second.name.c_str());
  if (description && description_size)
    snprintf(description, description_size, "%s", it->second.description.c_str());
  return 1;
}

int host_hotkey_bind(const char *name, const char *key)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  Hotkey *h = find_by_name(name);
  if (!h)
    return 0;
  h->bindings = nlohmann::ordered_json::array();
  if (key && *key)
    h->bindings.push_back(nlohmann::ordered_json{{"key", key}});
  return 1;
}

int host_hotkey_bound_key(const char *name, char *key, size_t size)
{
  std::lock_guard<std::mutex> lock(hotkey_mutex);
  Hotkey *h = find_by_name(name);
  if (!h || h->bindings.empty())
    return 0;
  if (key && size)
    snprintf(key, size, "%s", h->bindings[0]["key"].get<std::string>().c_str());
  return 1;
}

int host_hotkey_inject(const char *key)
{
  int fired = 0;
  std::thread hotkey_thread([&] {
    std::lock_guard<std::mutex> lock(hotkey_mutex);
    for (auto &[id, h] : hotkeys) {
      bool bound = false;
      for (const auto &b : h.bindings)
        bound = bound || (key && b["key"] == key);
      if (!bound || !h.func)
        continue;
      h.func(h.data, id, nullptr, true);
      h.func(h.data, id, nullptr, false);
      ++fired;
    }
  });
  hotkey_thread.join();
  return fired;
}

} // extern "C"
