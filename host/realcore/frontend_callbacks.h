// SPDX-License-Identifier: GPL-2.0-or-later
// The frontend half of the host: an object of OBS's frontend callbacks interface, handed to OBS's
// own obs-frontend-api.dll (31.1.1) through its setter, so that a plug-in's calls of
// obs_frontend_add_tools_menu_item, obs_frontend_add_event_callback and the like reach us as they
// reach OBS's main window.
//
// Layout: obs-frontend-api.dll is built with MSVC and calls through the vtable of its
// obs_frontend_callbacks class (frontend/api/obs-frontend-internal.hpp of OBS 31.1.1): the virtual
// destructor first, then 99 functions in declaration order, no overloads. MSVC gives the
// destructor one slot (the scalar deleting destructor), GCC would give it two, so this class puts
// an ordinary virtual function in slot 0 and declares the rest in the header's order. Object
// pointers are passed as void * (same ABI). Functions OBS's UI offers and a test host does not
// (docks, projectors, recording, ...) answer "nothing".
//
// Threads: the plug-in calls in on the host's UI thread (module load, menu and event callbacks);
// tools_items, fire_event and set_streaming may be called from any thread. The lists are guarded by
// mutex_, which is never held while a plug-in callback runs.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace realcore {

class FrontendCallbacks {
public:
  using ToolsCallback = void (*)(void *private_data);
  using EventCallback = void (*)(int event, void *private_data);
  struct ToolsItem {
    std::string name;
    ToolsCallback callback = nullptr;
    void *data = nullptr;
  };

  FrontendCallbacks() = default;
  FrontendCallbacks(const FrontendCallbacks &) = delete;
  FrontendCallbacks &operator=(const FrontendCallbacks &) = delete;

  // ---- the host's side ----
  void set_main_window(void *hwnd);
  std::vector<ToolsItem> tools_items() const;
  size_t event_callback_count() const;
  // Calls every event callback with `event`, newest first as OBS does, on the calling thread.
  void fire_event(int event);
  // What obs_frontend_streaming_active answers.
  void set_streaming_active(bool active);
  // What obs_frontend_is_theme_dark answers (OBS's default theme is dark; ours starts light).
  void set_theme_dark(bool dark);
  void set_names(const std::string &profile, const std::string &scene_collection);
  // Forgets the plug-ins' items and callbacks (after obs_shutdown has unloaded them).
  void clear();

  // ---- the vtable obs-frontend-api.dll calls through (order matters; see above) ----
  virtual void *msvc_scalar_deleting_destructor(unsigned int flags);
  virtual void *obs_frontend_get_main_window(void) { return nullptr; }
  virtual void *obs_frontend_get_main_window_handle(void);
  virtual void *obs_frontend_get_system_tray(void) { return nullptr; }
  virtual void obs_frontend_get_scenes(void *) {}
  virtual void *obs_frontend_get_current_scene(void) { return nullptr; }
  virtual void obs_frontend_set_current_scene(void *) {}
  virtual void obs_frontend_get_transitions(void *) {}
  virtual void *obs_frontend_get_current_transition(void) { return nullptr; }
  virtual void obs_frontend_set_current_transition(void *) {}
  virtual int obs_frontend_get_transition_duration(void) { return 0; }
  virtual void obs_frontend_set_transition_duration(int) {}
  virtual void obs_frontend_release_tbar(void) {}
  virtual int obs_frontend_get_tbar_position(void) { return 0; }
  virtual void obs_frontend_set_tbar_position(int) {}
  virtual void obs_frontend_get_scene_collections(void *) {}
  virtual char *obs_frontend_get_current_scene_collection(void);
  virtual void obs_frontend_set_current_scene_collection(const char *) {}
  virtual bool obs_frontend_add_scene_collection(const char *) { return false; }
  virtual void obs_frontend_get_profiles(void *) {}
  virtual char *obs_frontend_get_current_profile(void);
  virtual char *obs_frontend_get_current_profile_path(void) { return nullptr; }
  virtual void obs_frontend_set_current_profile(const char *) {}
  virtual void obs_frontend_create_profile(const char *) {}
  virtual void obs_frontend_duplicate_profile(const char *) {}
  virtual void obs_frontend_delete_profile(const char *) {}
  virtual void obs_frontend_streaming_start(void) {}
  virtual void obs_frontend_streaming_stop(void) {}
  virtual bool obs_frontend_streaming_active(void);
  virtual void obs_frontend_recording_start(void) {}
  virtual void obs_frontend_recording_stop(void) {}
  virtual bool obs_frontend_recording_active(void) { return false; }
  virtual void obs_frontend_recording_pause(bool) {}
  virtual bool obs_frontend_recording_paused(void) { return false; }
  virtual bool obs_frontend_recording_split_file(void) { return false; }
  virtual bool obs_frontend_recording_add_chapter(const char *) { return false; }
  virtual void obs_frontend_replay_buffer_start(void) {}
  virtual void obs_frontend_replay_buffer_save(void) {}
  virtual void obs_frontend_replay_buffer_stop(void) {}
  virtual bool obs_frontend_replay_buffer_active(void) { return false; }
  virtual void *obs_frontend_add_tools_menu_qaction(const char *) { return nullptr; }
  virtual void obs_frontend_add_tools_menu_item(const char *name, ToolsCallback callback, void *private_data);
  virtual void *obs_frontend_add_dock(void *) { return nullptr; }
  virtual bool obs_frontend_add_dock_by_id(const char *, const char *, void *) { return false; }
  virtual void obs_frontend_remove_dock(const char *) {}
  virtual bool obs_frontend_add_custom_qdock(const char *, void *) { return false; }
  virtual void obs_frontend_add_event_callback(EventCallback callback, void *private_data);
  virtual void obs_frontend_remove_event_callback(EventCallback callback, void *private_data);
  virtual void *obs_frontend_get_streaming_output(void) { return nullptr; }
  virtual void *obs_frontend_get_recording_output(void) { return nullptr; }
  virtual void *obs_frontend_get_replay_buffer_output(void) { return nullptr; }
  virtual void *obs_frontend_get_profile_config(void) { return nullptr; }
  virtual void *obs_frontend_get_global_config(void) { return nullptr; }
  virtual void *obs_frontend_get_app_config(void) { return nullptr; }
  virtual void *obs_frontend_get_user_config(void) { return nullptr; }
  virtual void obs_frontend_open_projector(const char *, int, const char *, const char *) {}
  virtual void obs_frontend_save(void) {}
  virtual void obs_frontend_defer_save_begin(void) {}
  virtual void obs_frontend_defer_save_end(void) {}
  virtual void obs_frontend_add_save_callback(void *, void *) {}
  virtual void obs_frontend_remove_save_callback(void *, void *) {}
  virtual void obs_frontend_add_preload_callback(void *, void *) {}
  virtual void obs_frontend_remove_preload_callback(void *, void *) {}
  virtual void obs_frontend_push_ui_translation(void *) {}
  virtual void obs_frontend_pop_ui_translation(void) {}
  virtual void *obs_frontend_get_streaming_service(void) { return nullptr; }
  virtual void obs_frontend_set_streaming_service(void *) {}
  virtual void obs_frontend_save_streaming_service(void) {}
  virtual bool obs_frontend_preview_program_mode_active(void) { return false; }
  virtual void obs_frontend_set_preview_program_mode(bool) {}
  virtual void obs_frontend_preview_program_trigger_transition(void) {}
  virtual bool obs_frontend_preview_enabled(void) { return false; }
  virtual void obs_frontend_set_preview_enabled(bool) {}
  virtual void *obs_frontend_get_current_preview_scene(void) { return nullptr; }
  virtual void obs_frontend_set_current_preview_scene(void *) {}
  virtual void on_load(void *) {}
  virtual void on_preload(void *) {}
  virtual void on_save(void *) {}
  virtual void on_event(int event);
  virtual void obs_frontend_take_screenshot(void) {}
  virtual void obs_frontend_take_source_screenshot(void *) {}
  virtual void *obs_frontend_get_virtualcam_output(void) { return nullptr; }
  virtual void obs_frontend_start_virtualcam(void) {}
  virtual void obs_frontend_stop_virtualcam(void) {}
  virtual bool obs_frontend_virtualcam_active(void) { return false; }
  virtual void obs_frontend_reset_video(void) {}
  virtual void obs_frontend_open_source_properties(void *) {}
  virtual void obs_frontend_open_source_filters(void *) {}
  virtual void obs_frontend_open_source_interaction(void *) {}
  virtual void obs_frontend_open_sceneitem_edit_transform(void *) {}
  virtual char *obs_frontend_get_current_record_output_path(void) { return nullptr; }
  virtual const char *obs_frontend_get_locale_string(const char *) { return nullptr; }
  virtual bool obs_frontend_is_theme_dark(void);
  virtual char *obs_frontend_get_last_recording(void) { return nullptr; }
  virtual char *obs_frontend_get_last_screenshot(void) { return nullptr; }
  virtual char *obs_frontend_get_last_replay(void) { return nullptr; }
  virtual void obs_frontend_add_undo_redo_action(const char *, void *, void *, const char *, const char *, bool) {}
  virtual void *obs_frontend_add_canvas(const char *, void *, int) { return nullptr; }
  virtual bool obs_frontend_remove_canvas(void *) { return false; }
  virtual void obs_frontend_get_canvases(void *) {}

private:
  struct EventEntry {
    EventCallback callback;
    void *data;
  };
  mutable std::mutex mutex_;
  void *main_window_ = nullptr;             // guarded by mutex_
  std::vector<ToolsItem> tools_items_;      // guarded by mutex_
  std::vector<EventEntry> event_callbacks_; // guarded by mutex_
  bool streaming_active_ = false;           // guarded by mutex_
  bool theme_dark_ = false;                 // guarded by mutex_
  std::string profile_ = "無題";            // guarded by mutex_
  std::string scene_collection_ = "無題";   // guarded by mutex_
};

} // namespace realcore
