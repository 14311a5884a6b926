// Stand-in for obs-frontend-api.dll: the Tools menu, frontend events and the main window.
// Items and callbacks are invoked on the thread that asks for it, as the real host invokes
// them on its user-interface thread.
#include "host_control.h"

#include <obs-frontend-api.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
struct tools_item {
  std::string name;
  obs_frontend_cb callback;
  void *data;
};
struct event_callback {
  obs_frontend_event_cb callback;
  void *data;
};
std::mutex frontend_mutex;
std::vector<tools_item> tools_items;
std::vector<event_callback> event_callbacks;
void *main_window = nullptr;
} // namespace

extern "C" {

__declspec(dllexport) void obs_frontend_add_tools_menu_item(const char *name, obs_frontend_cb callback,
                                                            void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  tools_items.push_back(tools_item{name ? name : "", callback, private_data});
}

__declspec(dllexport) void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  event_callbacks.push_back(event_callback{callback, private_data});
}

__declspec(dllexport) void *obs_frontend_get_main_window_handle(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return main_window;
}

size_t host_frontend_tools_item_count(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return tools_items.size();
}

int host_frontend_tools_item_name(size_t index, char *text, size_t size)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  if (index >= tools_items.size())
    return 0;
  if (text && size)
    snprintf(text, size, "%s", tools_items[index].name.c_str());
  return 1;
}

int host_frontend_invoke_tools_item(size_t index)
{
  tools_item item;
  {
    std::lock_guard<std::mutex> lock(frontend_mutex);
    if (index >= tools_items.size())
      return 0;
    item = tools_items[index];
  }
  if (item.callback)
    item.callback(item.data);
  return 1;
}

size_t host_frontend_event_callback_count(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return event_callbacks.size();
}

void host_frontend_fire_event(int event)
{
  std::vector<event_callback> copy;
  {
    std::lock_guard<std::mutex> lock(frontend_mutex);
    copy = event_callbacks;
  }
  for (const event_callback &c : copy)
    c.callback(static_cast<enum obs_frontend_event>(event), c.data);
}

void host_frontend_set_main_window(void *hwnd)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  main_window = hwnd;
}

void host_frontend_reset(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  tools_items.clear();
  event_callbacks.clear();
}

} // extern "C"
