// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontend_callbacks.h"

#include <util/bmem.h>

namespace realcore {

// Stores what a plug-in registers through the frontend interface, menu items and event callbacks,
// and hands it back to the host that plays OBS's main window. Registrations arrive through the
// obs_frontend_* methods; the host reads them with tools_items and triggers them with fire_event.
// The same object holds the answers to a plug-in's questions (window, names, streaming, theme),
// which the host sets beforehand. All this state is read and written under mutex_, and getters
// return copies, so no caller keeps a reference into it.
void FrontendCallbacks::set_main_window(void *hwnd)
{
  std::lock_guard<std::mutex> lock(mutex_);
  main_window_ = hwnd;
}

std::vector<FrontendCallbacks::ToolsItem> FrontendCallbacks::tools_items() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return tools_items_;
}

size_t FrontendCallbacks::event_callback_count() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return event_callbacks_.size();
}

void FrontendCallbacks::fire_event(int event)
{
  // Callbacks run from this copy after the lock is released, so one may add or remove callbacks
  // without deadlocking on mutex_. One removed during the round is still called in it.
  std::vector<EventEntry> copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy = event_callbacks_;
  }
  // Counts down with i one above the index because size_t cannot go below zero: three entries run
  // as 2, 1, 0.
  for (size_t i = copy.size(); i > 0; --i)
    copy[i - 1].callback(event, copy[i - 1].data);
}

void FrontendCallbacks::set_streaming_active(bool active)
{
  std::lock_guard<std::mutex> lock(mutex_);
  streaming_active_ = active;
}

void FrontendCallbacks::set_theme_dark(bool dark)
{
  std::lock_guard<std::mutex> lock(mutex_);
  theme_dark_ = dark;
}

bool FrontendCallbacks::obs_frontend_is_theme_dark(void)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return theme_dark_;
}

void FrontendCallbacks::set_names(const std::string &profile, const std::string &scene_collection)
{
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = profile;
  scene_collection_ = scene_collection;
}

// Drops only the registrations; names, flags and the window handle stay for the next run.
void FrontendCallbacks::clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  tools_items_.clear();
  event_callbacks_.clear();
}

// obs-frontend-api.dll deletes its object when a new one is set and at its own unload. The object
// belongs to the host, which outlives every such call, so nothing is freed here.
void *FrontendCallbacks::msvc_scalar_deleting_destructor(unsigned int)
{
  return this;
}

void *FrontendCallbacks::obs_frontend_get_main_window_handle(void)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return main_window_;
}

char *FrontendCallbacks::obs_frontend_get_current_scene_collection(void)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller owns this copy and frees it with bfree.
  return bstrdup(scene_collection_.c_str());
}

char *FrontendCallbacks::obs_frontend_get_current_profile(void)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return bstrdup(profile_.c_str());
}

bool FrontendCallbacks::obs_frontend_streaming_active(void)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return streaming_active_;
}

void FrontendCallbacks::obs_frontend_add_tools_menu_item(const char *name, ToolsCallback callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(mutex_);
  tools_items_.push_back(ToolsItem{name ? name : "", callback, private_data});
}

void FrontendCallbacks::obs_frontend_add_event_callback(EventCallback callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(mutex_);
  event_callbacks_.push_back(EventEntry{callback, private_data});
}

void FrontendCallbacks::obs_frontend_remove_event_callback(EventCallback callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes one entry per call, so a pair added twice needs two removals.
  for (auto it = event_callbacks_.begin(); it != event_callbacks_.end(); ++it)
    if (it->callback == callback && it->data == private_data) {
      event_callbacks_.erase(it);
      return;
    }
}

// OBS's main window hands its own events to on_event; this host calls fire_event instead.
void FrontendCallbacks::on_event(int event)
{
  fire_event(event);
}

} // namespace realcore
