// SPDX-License-Identifier: GPL-2.0-or-later
// Control surface of the stand-in host (obs.dll / obs-frontend-api.dll built for tests).
// Tests and the host program drive the stand-in through these functions; the plug-in never
// calls them. All functions may be called from any thread unless noted.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef HOST_OBS_BUILD
#define HOST_OBS_API __declspec(dllexport)
#else
#define HOST_OBS_API __declspec(dllimport)
#endif
#ifdef HOST_FRONTEND_BUILD
#define HOST_FRONTEND_API __declspec(dllexport)
#else
#define HOST_FRONTEND_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- log (obs.dll) ----
// Lines passed to blog are kept in order; these read and clear them.
HOST_OBS_API size_t host_log_count(void);
// Copies line `index` (UTF-8, NUL-terminated, truncated to `size`) and returns its level, or -1.
HOST_OBS_API int host_log_line(size_t index, char *text, size_t size);
HOST_OBS_API void host_log_clear(void);

// ---- module configuration folder (obs.dll) ----
// obs_module_get_config_path answers "<dir>/<file>" for the host's module object only; any other
// module pointer, or a null or empty dir, makes it answer null (the real host knows only the
// modules it loaded).
HOST_OBS_API void host_set_config_dir(const char *utf8_dir);
// The module object the host hands to obs_module_set_pointer.
HOST_OBS_API struct obs_module *host_module_object(void);
// The module pointer of the last obs_module_get_config_path call (null before any).
HOST_OBS_API const void *host_config_last_module(void);

// ---- module locale (obs.dll) ----
// obs_module_load_locale reads "<dir>/locale/<language>.ini" (the module's data folder, UTF-8 path;
// none set: no texts). The locale the host hands to obs_module_set_locale: "ja-JP" unless set.
HOST_OBS_API void host_set_module_data_dir(const char *utf8_dir);
HOST_OBS_API void host_set_locale(const char *locale);
HOST_OBS_API const char *host_locale_name(void);

// ---- audio output (obs.dll) ----
enum host_audio_source {
  HOST_AUDIO_SINE = 0,    // sine of the given frequency and amplitude on both channels
  HOST_AUDIO_COUNTER = 1, // sample i of the stream (interleaved) holds float(i mod 2^24)
  HOST_AUDIO_WAV = 2,     // 44.1 kHz stereo WAV file (16-bit PCM or 32-bit float), looped
  HOST_AUDIO_SILENCE = 3,
};
// Whether obs_get_audio returns an output at all (default: yes).
HOST_OBS_API void host_audio_set_available(int available);
// Whether audio_output_connect refuses every request (default: no).
HOST_OBS_API void host_audio_set_refuse_connect(int refuse);
// Chooses what the audio thread delivers. Returns 0 when a WAV file cannot be read.
HOST_OBS_API int host_audio_set_source(int source, double frequency, double amplitude, const char *utf8_wav_path);
// Frames per block (default 1024) and pace: speed 1.0 is real time, 0 means as fast as possible.
HOST_OBS_API void host_audio_set_block(uint32_t frames);
HOST_OBS_API void host_audio_set_speed(double speed);
// Stops the audio thread. It starts with the first obs_get_audio (again after a stop) and stops at
// process exit.
HOST_OBS_API void host_audio_stop(void);
// Blocks delivered so far to connected callbacks (all connections together).
HOST_OBS_API uint64_t host_audio_blocks_delivered(void);
// Frames generated so far by the audio thread.
HOST_OBS_API uint64_t host_audio_frames_generated(void);
// Currently connected callbacks, and the conversion of the last successful connect.
HOST_OBS_API size_t host_audio_connection_count(void);
HOST_OBS_API int host_audio_last_conversion(uint32_t *samples_per_sec, int *format, int *speakers, int *allow_clipping,
                                            size_t *mix_idx);

// ---- hotkeys (obs.dll) ----
// Registered hotkeys in registration order: their names and descriptions (UTF-8).
HOST_OBS_API size_t host_hotkey_count(void);
HOST_OBS_API int host_hotkey_info(size_t index, char *name, size_t name_size, char *description,
                                  size_t description_size);
// Binds hotkey `name` to `key` (one binding, as a user sets it in the host's hotkey settings; an
// empty key unbinds it). Returns 0 when no such hotkey is registered.
HOST_OBS_API int host_hotkey_bind(const char *name, const char *key);
// Copies the key of the first binding of hotkey `name`; 0 when it has none or does not exist.
HOST_OBS_API int host_hotkey_bound_key(const char *name, char *key, size_t size);
// A press and release of `key`: every hotkey bound to it gets its callback (pressed, then
// released) on a hotkey thread of the stand-in, with the hotkey lock held, as libobs does.
// Returns when the callbacks have returned, with the number of hotkeys that fired.
HOST_OBS_API int host_hotkey_inject(const char *key);

// ---- frontend (obs-frontend-api.dll) ----
HOST_FRONTEND_API size_t host_frontend_tools_item_count(void);
// Copies the UTF-8 text of Tools-menu item `index`; returns 0 when there is none.
HOST_FRONTEND_API int host_frontend_tools_item_name(size_t index, char *text, size_t size);
HOST_FRONTEND_API size_t host_frontend_event_callback_count(void);
// Calls every registered event callback with `event`, on the calling thread.
HOST_FRONTEND_API void host_frontend_fire_event(int event);
// What obs_frontend_is_theme_dark answers (default: light). Fire OBS_FRONTEND_EVENT_THEME_CHANGED
// after a change, as OBS does.
HOST_FRONTEND_API void host_frontend_set_theme_dark(int dark);
HOST_FRONTEND_API size_t host_frontend_save_callback_count(void);
// A project save as the host makes it (also after Settings -> OK): every registered save
// callback, with `saving` true, on the calling thread.
HOST_FRONTEND_API void host_frontend_save(void);
// Forgets every registered item and callback (the real host does this when a module is unloaded).
HOST_FRONTEND_API void host_frontend_reset(void);

// ---- the host's user-interface thread (obs-frontend-api.dll) ----
// As OBS does, the thread is per-monitor DPI aware (so GetDpiForWindow reports the display's
// DPI), owns the main window (returned by obs_frontend_get_main_window_handle while it runs)
// and runs a message loop; module entry points, menu items and events belong on it.
// Starts the thread and its main window; returns 0 when the window cannot be made. Idempotent.
HOST_FRONTEND_API int host_ui_start(void);
// Ends the message loop, destroys the main window and joins the thread. Call when no callback
// of a module is still running on it (a modal dialog must have been closed). Idempotent.
HOST_FRONTEND_API void host_ui_stop(void);
// The thread's id, or 0 when it does not run.
HOST_FRONTEND_API unsigned long host_ui_thread_id(void);
typedef void (*host_ui_function)(void *context);
// Runs `function(context)` on the UI thread and waits for it: also while a modal dialog or a
// message box runs there (their message loops deliver it). Runs it directly when called on the
// UI thread. Returns 0 when the thread does not run.
HOST_FRONTEND_API int host_ui_call(host_ui_function function, void *context);
// Queues `function(context)` on the UI thread and returns at once (for calls that open modal
// windows, such as a menu item). Returns 0 when the thread does not run.
HOST_FRONTEND_API int host_ui_post(host_ui_function function, void *context);
// A click on Tools-menu item `index`: its callback runs later on the UI thread, as the host runs
// it from its menu. Returns 0 when there is no such item or no UI thread.
HOST_FRONTEND_API int host_frontend_click_tools_item(size_t index);

#ifdef __cplusplus
}
#endif
