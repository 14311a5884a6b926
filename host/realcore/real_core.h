// SPDX-License-Identifier: GPL-2.0-or-later
// The real OBS core in a host of ours: OBS Studio 31.1.1's own libobs (obs.dll), its
// obs-frontend-api.dll and its media source (obs-ffmpeg.dll), started the way OBS starts them,
// with the frontend (main window, Tools menu, frontend events) played by this host.
//
// start() does, on the host's UI thread and in OBS's order: obs_startup with the locale and the
// module config folder, obs_reset_audio (48 kHz stereo), obs_reset_video (libobs-opengl), the
// frontend callbacks object handed to obs-frontend-api.dll, the plug-in search paths (the install
// tree's obs-plugins/64bit and %ProgramData%\obs-studio\plugins\%module%\bin\64bit),
// obs_load_all_modules2, obs_post_load_modules, a scene holding one audio source as the program
// output, and the FINISHED_LOADING event. stop() ends it as OBS's main window closes: the
// SCRIPTING_SHUTDOWN event, the scene collection cleared (SCENE_COLLECTION_CLEANUP, sources
// released), the EXIT event, the frontend callbacks withdrawn, obs_shutdown (which unloads every
// module), and the UI thread ended.
//
// The executable must sit in the install tree's bin/64bit, as OBS's own does: libobs finds its
// data (data/libobs) and plug-ins (obs-plugins/64bit) relative to that folder.
//
// One RealCore at a time per process (libobs is one per process).
// Threads: construct, start, stop and destroy on one thread (a test's or the program's main
// thread), never on the UI thread. Every other member may be called from any thread other than
// the UI thread unless noted; they hand their work to the UI thread and wait for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace realcore {

// What the scene's one audio source plays.
struct SourceSpec {
  // Non-empty: OBS's media source (ffmpeg_source of obs-ffmpeg.dll) plays this file in a loop.
  std::wstring media_file;
  // Else the host's tone source ("tidecall_host_tone"): a sine on both channels, pushed in 10 ms
  // blocks of 48 kHz audio; amplitude 0 gives digital silence.
  double tone_hz = 440.0;
  double tone_amplitude = 0.5;
  // Mixer tracks the source feeds: bit 0 is track 1, ..., bit 5 is track 6.
  uint32_t mixers = 1;
};

struct Options {
  // obs_startup's module config folder; a module's config path is <this>/<module>/...
  // Empty: %APPDATA%\obs-studio\plugin_config, as OBS.
  std::wstring config_dir;
  // Stands for %ProgramData% in the plug-in search path
  // <program_data>\obs-studio\plugins\%module%\bin\64bit (data: ...\%module%\data).
  // Empty: the system's ProgramData folder, as OBS.
  std::wstring program_data;
  std::string locale = "ja-JP";
  // The video mix (OBS's default is 1920x1080 at 30 fps; smaller costs the software renderer
  // less and changes nothing for audio).
  uint32_t video_width = 640;
  uint32_t video_height = 360;
  uint32_t fps = 30;
  SourceSpec source;
  // libobs's log lines also go to stderr (else they are only kept, see log_lines).
  bool echo_log = false;
  // Runs on the UI thread at stop, after the EXIT event's callbacks and before obs_shutdown.
  std::function<void()> after_exit_event;
};

class RealCore {
public:
  RealCore();
  ~RealCore();
  RealCore(const RealCore &) = delete;
  RealCore &operator=(const RealCore &) = delete;

  // "" once the core runs with the plug-ins loaded, else what failed (the core is then stopped).
  std::string start(const Options &options);
  // Idempotent. Call when no modal window of a plug-in is open on the UI thread.
  void stop();
  bool running() const { return running_; }

  // The host's UI thread and main window (obs_frontend_get_main_window_handle), 0/null when not
  // running.
  DWORD ui_thread_id() const;
  HWND main_window() const;
  // Runs `action` on the UI thread and waits (also while a modal window runs there); runs it at
  // once when called on the UI thread. False when the thread does not run.
  bool call(const std::function<void()> &action);
  // Queues `action` on the UI thread and returns (for what opens modal windows).
  bool post(std::function<void()> action);

  // The plug-ins' Tools-menu items, in order of registration.
  std::vector<std::string> tools_items() const;
  // A click on Tools-menu item `index`: its callback runs later on the UI thread, as from OBS's
  // menu. False when there is no such item.
  bool click_tools_item(size_t index);
  // Fires frontend event `event` (obs_frontend_event's value) on the UI thread and waits.
  void fire_event(int event);
  // What obs_frontend_streaming_active answers, with the events OBS fires around it:
  // STREAMING_STARTING then STARTED, or STREAMING_STOPPING then STOPPED.
  void set_streaming(bool active);
  // What obs_frontend_is_theme_dark answers from now on, and OBS's THEME_CHANGED event.
  void set_theme_dark(bool dark);
  // A profile or scene collection change as OBS fires it: *_CHANGING, the new name, *_CHANGED.
  void change_profile(const std::string &name);
  void change_scene_collection(const std::string &name);

  // Replaces the scene's audio source; "" or what failed.
  std::string set_source(const SourceSpec &source);
  void set_mixers(uint32_t mixers);
  // The tone source's pitch and level, at once (no effect on a media source).
  void set_tone(double hz, double amplitude);

  // Binds `key` (a libobs key name such as "OBS_KEY_F9") to the hotkey registered as
  // `hotkey_name`, or presses/releases it; false when there is no such hotkey or key.
  bool bind_hotkey(const std::string &hotkey_name, const std::string &key);
  bool inject_key(const std::string &key, bool pressed);
  // The description (the name OBS's hotkey settings show) of the hotkey registered as
  // `hotkey_name`; "" when there is none.
  std::string hotkey_description(const std::string &hotkey_name) const;

  // The binary paths of the modules libobs loaded, as libobs has them (forward slashes; the
  // install tree's relative to bin/64bit), and libobs's log so far (one line each, "[level] text").
  std::vector<std::string> loaded_modules() const;
  std::vector<std::string> log_lines() const;
  // The core started last and not yet stopped, or null (for helpers that reach the UI thread).
  static RealCore *current();
  // The folder of the running executable (the install tree's bin\64bit\, trailing backslash).
  static std::wstring exe_dir();

  struct State; // internal

private:
  std::unique_ptr<State> state_;
  std::atomic<bool> running_{false};
};

// obs_frontend_event values of OBS 31 used by hosts and tests.
enum FrontendEvent : int {
  kStreamingStarting = 0,
  kStreamingStarted = 1,
  kStreamingStopping = 2,
  kStreamingStopped = 3,
  kSceneCollectionChanged = 13,
  kProfileChanged = 15,
  kExit = 17,
  kSceneCollectionCleanup = 25,
  kFinishedLoading = 26,
  kSceneCollectionChanging = 34,
  kProfileChanging = 35,
  kScriptingShutdown = 36,
  kThemeChanged = 39,
};

} // namespace realcore
