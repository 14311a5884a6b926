// SPDX-License-Identifier: GPL-2.0-or-later
#include "real_core.h"

#include "frontend_callbacks.h"
#include "tone_source.h"

#include <obs.h>
#include <shlobj.h>

#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

namespace realcore {

namespace {

// Runs libobs inside this process behind a hidden main window, so that plug-ins load and behave as
// they do in OBS. RealCore::start creates a UI thread with that window, then has start_obs run
// there to bring up audio, video, the frontend callbacks, the modules and a scene with one source.
// Later work on libobs reaches the same thread through State::call, which waits, or State::post,
// which does not. RealCore::stop reverses the start in a fixed order and joins the thread. The
// window handle doubles as the running flag for call and post: while it is null they refuse and
// return false.
constexpr UINT kRunMessage = WM_APP + 1; // lparam: std::function<void()> * (the sender keeps it)
constexpr UINT kRunPosted = WM_APP + 2;  // lparam: std::function<void()> * (the handler frees it)
const wchar_t *const kMainWindowClass = L"TidecallRealCoreMainWindow";
constexpr size_t kMaxLogLines = 50000;

// Converts in two passes: the first call only measures, the second fills. The length is passed
// explicitly, so no terminating zero is counted or written; L"é" gives a string of 2 bytes. Empty
// input returns early because WideCharToMultiByte treats a length of 0 as an error.
std::string to_utf8(const std::wstring &text)
{
  if (text.empty())
    return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// libobs takes paths in UTF-8 with forward slashes.
std::string obs_path(const std::wstring &path)
{
  std::string out = to_utf8(path);
  for (char &c : out)
    if (c == '\\')
      c = '/';
  // Trailing slashes go so that callers can append "/..." without doubling it: "C:\obs\" becomes
  // "C:/obs".
  while (!out.empty() && out.back() == '/')
    out.pop_back();
  return out;
}

// Returns the folder without a trailing backslash, or an empty string when the shell cannot supply
// it.
std::wstring known_folder(int csidl)
{
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  return path;
}

// The decorated name under which obs-frontend-api.dll (MSVC) exports its setter.
const char *const kSetCallbacks = "?obs_frontend_set_callbacks_internal@@YAXPEAUobs_frontend_callbacks@@@Z";
using SetCallbacks = void (*)(FrontendCallbacks *);

// The core that current() returns; start sets it and stop clears it.
std::atomic<RealCore *> current_core{nullptr};

} // namespace

// Everything the UI thread and the calling threads share. The libobs objects are touched on the UI
// thread only, which is why they carry no lock; the window handle and the log have one mutex each.
struct RealCore::State {
  Options options;
  FrontendCallbacks frontend;

  // The UI thread; its handles are guarded by ui_mutex.
  mutable std::mutex ui_mutex;
  std::thread ui_thread;
  HWND ui_window = nullptr;
  DWORD ui_thread_id = 0;

  // Owned by the UI thread while the core runs.
  HMODULE frontend_dll = nullptr;
  // Kept after start_obs so that stop_obs can detach the frontend object again.
  SetCallbacks set_callbacks = nullptr;
  obs_scene_t *scene = nullptr;
  obs_source_t *source = nullptr;
  // Not a reference of ours: the scene owns the item, so it is removed and never released. The
  // source above is a counted reference and must be released.
  obs_sceneitem_t *item = nullptr;
  bool obs_started = false;

  // Separate from ui_mutex because libobs may log from its own threads at any moment, also while a
  // caller waits for the UI thread.
  mutable std::mutex log_mutex;
  std::vector<std::string> log; // guarded by log_mutex
  std::vector<std::string> modules;

  // Turns the two private messages back into function calls on the UI thread. They differ in
  // ownership: a sent function lives on the waiting sender's side, a posted one belongs to this
  // handler.
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
  {
    switch (message) {
    case kRunMessage:
      (*reinterpret_cast<std::function<void()> *>(lparam))();
      return 0;
    case kRunPosted: {
      // Takes ownership before the call, so the function is freed even if it throws.
      std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()> *>(lparam));
      (*action)();
      return 0;
    }
    case WM_DESTROY:
      // Ends the GetMessageW loop in run_ui_thread, which lets stop join the thread.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // Body of the UI thread: creates the window, reports it through the promise and pumps messages
  // until the window is destroyed. The window must be created here because Windows delivers its
  // messages to the creating thread.
  static void run_ui_thread(std::promise<HWND> *ready) noexcept
  {
    try {
      // OBS declares per-monitor (v2) DPI awareness in its manifest.
      SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
      // Set for the thread as well, since the process-wide call fails when the awareness was
      // already fixed. Both come before CreateWindowExW because a window takes its DPI awareness
      // at creation.
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = window_procedure;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
      window_class.lpszClassName = kMainWindowClass;
      RegisterClassExW(&window_class);
      HWND window = CreateWindowExW(0, kMainWindowClass, L"OBS 31.1.1 (Tidecall test host)", WS_OVERLAPPEDWINDOW, 0, 0,
                                    800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      // Reported even when null, because start blocks on the future until it has a value. Messages
      // sent before the loop begins simply wait for it.
      ready->set_value(window);
      if (!window)
        return;
      MSG message;
      // GetMessageW returns 0 on quit and -1 on error, so "> 0" leaves the loop on both.
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    } catch (...) {
      // A callback that throws must not take the host down; the loop has ended then.
    }
  }

  // Copies the handle and drops the lock before the caller uses it. Holding ui_mutex across
  // SendMessageW would deadlock as soon as the action asked for the window itself.
  HWND window() const
  {
    std::lock_guard<std::mutex> lock(ui_mutex);
    return ui_window;
  }

  // Runs the action on the UI thread and returns once it has finished, so lambdas may capture the
  // caller's locals by reference. On the UI thread itself it runs in place. Without a window it
  // returns false and the action does not run.
  bool call(const std::function<void()> &action)
  {
    HWND w = window();
    if (!w)
      return false;
    if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId())
      action();
    else
      SendMessageW(w, kRunMessage, 0, reinterpret_cast<LPARAM>(&action));
    return true;
  }

  // Queues the action and returns before it runs, so it must own whatever it uses; references to
  // the caller's locals would dangle.
  bool post(std::function<void()> action)
  {
    HWND w = window();
    if (!w)
      return false;
    auto owned = std::make_unique<std::function<void()>>(std::move(action));
    if (!PostMessageW(w, kRunPosted, 0, reinterpret_cast<LPARAM>(owned.get())))
      return false;
    // Released only once the message is queued; if PostMessageW fails, the unique_ptr still frees
    // the function.
    owned.release(); // the window procedure frees it
    return true;
  }

  // Formats one libobs message, echoes it if asked and stores it. Runs on whichever thread logged,
  // with the State passed as param.
  static void log_handler(int level, const char *format, va_list args, void *param)
  {
    auto *self = static_cast<State *>(param);
    char text[4096];
    va_list copy;
    // Formatting consumes a va_list, so it works on a copy and leaves the caller's untouched. Text
    // beyond 4095 bytes is cut off.
    va_copy(copy, args);
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    // Lower levels are more severe, so each test takes everything up to its constant: a value
    // between LOG_ERROR and LOG_WARNING is named "warning".
    const char *name = level <= LOG_ERROR     ? "error"
                       : level <= LOG_WARNING ? "warning"
                       : level <= LOG_INFO    ? "info"
                                              : "debug";
    std::string line = std::string("[") + name + "] " + text;
    if (self->options.echo_log && level <= LOG_INFO)
      std::fprintf(stderr, "obs: %s\n", line.c_str());
    std::lock_guard<std::mutex> lock(self->log_mutex);
    // Once kMaxLogLines is reached new lines are dropped, which keeps the startup messages and
    // bounds the memory.
    if (self->log.size() < kMaxLogLines)
      self->log.push_back(std::move(line));
  }

  // ---- on the UI thread ----

  std::string create_source(const SourceSpec &spec)
  {
    // Builds the media source if a file is given, else the tone source, and puts it into the
    // scene. Returns an empty string on success. It overwrites source and item, so release_source
    // must have run before a second call, and the scene must exist.
    obs_data_t *settings = obs_data_create();
    if (!spec.media_file.empty()) {
      obs_data_set_string(settings, "local_file", obs_path(spec.media_file).c_str());
      obs_data_set_bool(settings, "is_local_file", true);
      obs_data_set_bool(settings, "looping", true);
      // With this and close_when_inactive off, the file plays on without restarting when the
      // source goes in or out of use.
      obs_data_set_bool(settings, "restart_on_activate", false);
      obs_data_set_bool(settings, "close_when_inactive", false);
      obs_data_set_bool(settings, "hw_decode", false);
      source = obs_source_create("ffmpeg_source", "メディアソース", settings, nullptr);
    } else {
      obs_data_set_double(settings, "frequency", spec.tone_hz);
      obs_data_set_double(settings, "amplitude", spec.tone_amplitude);
      source = obs_source_create(kToneSourceId, "トーン", settings, nullptr);
    }
    // Released before the null check so that both outcomes free it; a created source holds its own
    // reference.
    obs_data_release(settings);
    if (!source)
      return spec.media_file.empty() ? "the tone source was not created" : "ffmpeg_source was not created";
    // One bit per audio track: 0b101 sends the source to tracks 1 and 3.
    obs_source_set_audio_mixers(source, spec.mixers);
    item = obs_scene_add(scene, source);
    return item ? "" : "the source could not be added to the scene";
  }

  void release_source()
  {
    // The item goes first, as it ties the source to the scene. Both pointers are reset, so a
    // repeated call, or one after a half-finished create_source, does nothing wrong.
    if (item)
      obs_sceneitem_remove(item);
    item = nullptr;
    if (source)
      obs_source_release(source);
    source = nullptr;
  }

  std::string start_obs()
  {
    // Installed first so that messages from obs_startup itself are captured. Each step below
    // returns an error text on failure and cleans up nothing; start then calls stop, and stop_obs
    // releases whatever was reached.
    base_set_log_handler(log_handler, this);
    // libobs finds its data and OBS's plug-ins relative to the working folder, which OBS sets to
    // its executable's folder.
    SetCurrentDirectoryW(exe_dir().c_str());
    std::wstring config = options.config_dir;
    if (config.empty())
      config = known_folder(CSIDL_APPDATA) + L"\\obs-studio\\plugin_config";
    if (!obs_startup(options.locale.c_str(), obs_path(config).c_str(), nullptr))
      return "obs_startup failed";
    // Set straight after startup, so any later early return still leads to obs_shutdown.
    obs_started = true;

    obs_audio_info audio{};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio))
      return "obs_reset_audio failed";

    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = options.fps;
    video.fps_den = 1;
    video.base_width = video.output_width = options.video_width;
    video.base_height = video.output_height = options.video_height;
    video.output_format = VIDEO_FORMAT_NV12;
    video.adapter = 0;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BICUBIC;
    const int video_result = obs_reset_video(&video);
    if (video_result != OBS_VIDEO_SUCCESS)
      return "obs_reset_video failed (" + std::to_string(video_result) + "): audio is mixed only with video";

    // The frontend API, as OBS's main window sets it before it loads modules.
    frontend_dll = GetModuleHandleW(L"obs-frontend-api.dll");
    if (!frontend_dll)
      frontend_dll = LoadLibraryW(L"obs-frontend-api.dll");
    set_callbacks =
        frontend_dll
            ? reinterpret_cast<SetCallbacks>(reinterpret_cast<void *>(GetProcAddress(frontend_dll, kSetCallbacks)))
            : nullptr;
    if (!set_callbacks)
      return "obs-frontend-api.dll or its callbacks setter is missing";
    // The window is stored before the object is published, so a module asking for it while loading
    // gets a real handle.
    frontend.set_main_window(window());
    set_callbacks(&frontend);

    // Must follow obs_startup, and must precede create_source, which looks the type up by its id.
    register_tone_source();

    // OBS's search paths: the install tree's obs-plugins/64bit (obs_startup added it) and, for
    // plug-ins a user installs, %ProgramData%\obs-studio\plugins\%module%.
    std::wstring program_data = options.program_data;
    if (program_data.empty())
      program_data = known_folder(CSIDL_COMMON_APPDATA);
    // libobs replaces %module% with each module's name. With C:\ProgramData the binaries are
    // sought under C:/ProgramData/obs-studio/plugins/%module%/bin/64bit.
    const std::string base = obs_path(program_data) + "/obs-studio/plugins/%module%";
    obs_add_module_path((base + "/bin/64bit").c_str(), (base + "/data").c_str());
    obs_module_failure_info failures{};
    obs_load_all_modules2(&failures);
    std::string failed;
    if (failures.count) {
      // Copies the names, joined as "a, b", before the failure list is freed below.
      for (size_t i = 0; i < failures.count; ++i)
        failed += std::string(i ? ", " : "") + failures.failed_modules[i];
    }
    obs_module_failure_info_free(&failures);
    obs_log_loaded_modules();
    obs_post_load_modules();
    // Recorded before the failure check, so loaded_modules still tells what did load when start
    // reports an error.
    obs_enum_modules(
        [](void *param, obs_module_t *module) {
          const char *path = obs_get_module_binary_path(module);
          static_cast<State *>(param)->modules.push_back(path ? path : "");
        },
        this);
    if (!failed.empty())
      return "modules failed to load: " + failed;

    scene = obs_scene_create("シーン");
    if (!scene)
      return "obs_scene_create failed";
    const std::string source_error = create_source(options.source);
    if (!source_error.empty())
      return source_error;
    // Output channel 0 makes the scene active; a scene on no channel would not be mixed into the
    // output.
    obs_set_output_source(0, obs_scene_get_source(scene));
    // Fired last, so a plug-in handling it finds the scene and its source in place.
    frontend.fire_event(kFinishedLoading);
    return "";
  }

  void stop_obs()
  {
    // Plug-ins are told first, while their code is loaded and libobs still works. Then the
    // references go: the output channel, the item and source, and the scene.
    if (obs_started) {
      frontend.fire_event(kScriptingShutdown);
      frontend.fire_event(kSceneCollectionCleanup);
      obs_set_output_source(0, nullptr);
      release_source();
      if (scene)
        obs_scene_release(scene);
      scene = nullptr;
      frontend.fire_event(kExit);
      if (options.after_exit_event)
        options.after_exit_event();
      // Detached before obs_shutdown unloads the modules, so from here the frontend API no longer
      // reaches this object.
      if (set_callbacks)
        set_callbacks(nullptr);
      obs_shutdown();
      obs_started = false;
    }
    // The stored callbacks point into modules that are now unloaded, so they must be gone before
    // anything could fire them.
    frontend.clear();
    // Last, so that shutdown messages are still logged; afterwards libobs holds no pointer to this
    // State.
    base_set_log_handler(nullptr, nullptr);
  }
};

RealCore::RealCore() : state_(std::make_unique<State>()) {}

RealCore::~RealCore()
{
  stop();
}

// Keeps the trailing separator: "C:\obs\bin\host.exe" gives "C:\obs\bin\". Without a separator
// npos + 1 wraps to 0 and the result is empty.
std::wstring RealCore::exe_dir()
{
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Returns an empty string on success, else the reason, with everything torn down again so that
// start may be retried. The log and module list are cleared here and not in stop, so both stay
// readable after a run.
std::string RealCore::start(const Options &options)
{
  if (running_)
    return "the core runs already";
  State &s = *state_;
  s.options = options;
  {
    std::lock_guard<std::mutex> lock(s.log_mutex);
    s.log.clear();
  }
  s.modules.clear();
  std::promise<HWND> ready;
  std::future<HWND> window = ready.get_future();
  std::thread thread(State::run_ui_thread, &ready);
  // Waits until the UI thread has tried to create its window; null means its body is returning, so
  // the join is short.
  HWND w = window.get();
  if (!w) {
    thread.join();
    return "the host's main window was not created";
  }
  {
    std::lock_guard<std::mutex> lock(s.ui_mutex);
    s.ui_thread = std::move(thread);
    s.ui_window = w;
    s.ui_thread_id = GetWindowThreadProcessId(w, nullptr);
  }
  running_ = true;
  // Set before start_obs, so code that runs during module loading can already find the core
  // through current().
  current_core = this;
  std::string error;
  s.call([&] { error = s.start_obs(); });
  if (!error.empty())
    stop();
  return error;
}

// Does nothing without a window, so the destructor may follow an explicit stop. Call it from
// another thread than the UI thread, which it joins.
void RealCore::stop()
{
  State &s = *state_;
  HWND w = s.window();
  if (!w)
    return;
  s.call([&] { s.stop_obs(); });
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(s.ui_mutex);
    // Handle and thread are taken out together under the lock; from here call and post from any
    // thread return false.
    thread = std::move(s.ui_thread);
    s.ui_window = nullptr;
    s.ui_thread_id = 0;
  }
  // DestroyWindow must run on the window's own thread; its loop then ends.
  std::function<void()> destroy = [w] { DestroyWindow(w); };
  // Sent directly, because call would now find no window.
  SendMessageW(w, kRunMessage, 0, reinterpret_cast<LPARAM>(&destroy));
  thread.join();
  s.frontend.set_main_window(nullptr);
  running_ = false;
  RealCore *self = this;
  // Clears the pointer only if it still names this core, so a core started later is not forgotten.
  current_core.compare_exchange_strong(self, nullptr);
}

RealCore *RealCore::current()
{
  return current_core;
}

DWORD RealCore::ui_thread_id() const
{
  std::lock_guard<std::mutex> lock(state_->ui_mutex);
  return state_->ui_thread_id;
}

HWND RealCore::main_window() const
{
  return state_->window();
}

bool RealCore::call(const std::function<void()> &action)
{
  return state_->call(action);
}

bool RealCore::post(std::function<void()> action)
{
  return state_->post(std::move(action));
}

std::vector<std::string> RealCore::tools_items() const
{
  std::vector<std::string> names;
  for (const FrontendCallbacks::ToolsItem &item : state_->frontend.tools_items())
    names.push_back(item.name);
  return names;
}

// Posts the click, since a callback may open a modal dialog and would block a waiting caller until
// it closes. True means queued, not finished. The item is copied into the lambda because the list
// is gone by the time it runs.
bool RealCore::click_tools_item(size_t index)
{
  const std::vector<FrontendCallbacks::ToolsItem> items = state_->frontend.tools_items();
  if (index >= items.size() || !items[index].callback)
    return false;
  const FrontendCallbacks::ToolsItem item = items[index];
  return state_->post([item] { item.callback(item.data); });
}

void RealCore::fire_event(int event)
{
  state_->call([this, event] { state_->frontend.fire_event(event); });
}

// The flag changes between the two events: on a start from idle, a plug-in handling
// kStreamingStarting still reads false and one handling kStreamingStarted reads true.
void RealCore::set_streaming(bool active)
{
  state_->call([this, active] {
    FrontendCallbacks &f = state_->frontend;
    f.fire_event(active ? kStreamingStarting : kStreamingStopping);
    f.set_streaming_active(active);
    f.fire_event(active ? kStreamingStarted : kStreamingStopped);
  });
}

void RealCore::set_theme_dark(bool dark)
{
  state_->call([this, dark] {
    // Stored before the event, so a handler that asks for the theme gets the new answer.
    state_->frontend.set_theme_dark(dark);
    state_->frontend.fire_event(kThemeChanged);
  });
}

// Gives an empty string when no hotkey has that name or the core does not run. The enumeration
// takes a plain function pointer, so the lambda captures nothing and gets its data through Find;
// returning false ends the search at the first match.
std::string RealCore::hotkey_description(const std::string &hotkey_name) const
{
  std::string description;
  state_->call([&] {
    struct Find {
      const std::string *name;
      std::string *description;
    } find{&hotkey_name, &description};
    obs_enum_hotkeys(
        [](void *data, obs_hotkey_id, obs_hotkey_t *hotkey) {
          auto *f = static_cast<Find *>(data);
          if (*f->name != obs_hotkey_get_name(hotkey))
            return true;
          *f->description = obs_hotkey_get_description(hotkey);
          return false;
        },
        &find);
  });
  return description;
}

void RealCore::change_profile(const std::string &name)
{
  state_->call([this, name] {
    FrontendCallbacks &f = state_->frontend;
    f.fire_event(kProfileChanging);
    // set_names replaces both names, so the current collection is read and passed back unchanged.
    // The getter returns a bstrdup copy, hence the bfree.
    char *collection = f.obs_frontend_get_current_scene_collection();
    f.set_names(name, collection ? collection : "");
    bfree(collection);
    f.fire_event(kProfileChanged);
  });
}

void RealCore::change_scene_collection(const std::string &name)
{
  state_->call([this, name] {
    FrontendCallbacks &f = state_->frontend;
    f.fire_event(kSceneCollectionChanging);
    // Cleanup comes between changing and changed, the point where plug-ins let go of the old
    // collection's sources.
    f.fire_event(kSceneCollectionCleanup);
    char *profile = f.obs_frontend_get_current_profile();
    f.set_names(profile ? profile : "", name);
    bfree(profile);
    f.fire_event(kSceneCollectionChanged);
  });
}

std::string RealCore::set_source(const SourceSpec &source)
{
  // Stays as the answer if call refuses; otherwise create_source overwrites it, with an empty
  // string for success. The old source is released first, so a failed replacement leaves none.
  std::string error = "the core does not run";
  state_->call([&] {
    state_->release_source();
    error = state_->create_source(source);
  });
  return error;
}

void RealCore::set_mixers(uint32_t mixers)
{
  state_->call([&] {
    if (state_->source)
      obs_source_set_audio_mixers(state_->source, mixers);
  });
}

void RealCore::set_tone(double hz, double amplitude)
{
  state_->call([&] {
    if (!state_->source)
      return;
    obs_data_t *settings = obs_data_create();
    // The same keys create_source gives the tone source; obs_source_update merges them into its
    // settings, so the source keeps running.
    obs_data_set_double(settings, "frequency", hz);
    obs_data_set_double(settings, "amplitude", amplitude);
    obs_source_update(state_->source, settings);
    obs_data_release(settings);
  });
}

// Gives the hotkey a single key without modifiers, in the array form OBS saves bindings in.
// obs_hotkey_load replaces earlier bindings. An unknown hotkey or key name returns false and
// changes nothing.
bool RealCore::bind_hotkey(const std::string &hotkey_name, const std::string &key)
{
  bool bound = false;
  state_->call([&] {
    struct Find {
      const std::string *name;
      obs_hotkey_id id;
      bool found;
    } find{&hotkey_name, 0, false};
    obs_enum_hotkeys(
        [](void *data, obs_hotkey_id id, obs_hotkey_t *hotkey) {
          auto *f = static_cast<Find *>(data);
          if (*f->name == obs_hotkey_get_name(hotkey)) {
            f->id = id;
            f->found = true;
            return false;
          }
          return true;
        },
        &find);
    if (!find.found || obs_key_from_name(key.c_str()) == OBS_KEY_NONE)
      return;
    obs_data_array_t *bindings = obs_data_array_create();
    obs_data_t *binding = obs_data_create();
    obs_data_set_string(binding, "key", key.c_str());
    obs_data_array_push_back(bindings, binding);
    obs_data_release(binding);
    obs_hotkey_load(find.id, bindings);
    obs_data_array_release(bindings);
    bound = true;
  });
  return bound;
}

// Sends one edge of a key press without modifiers, so a full press takes two calls, true then
// false. False is returned for an unknown key name or a stopped core.
bool RealCore::inject_key(const std::string &key, bool pressed)
{
  bool done = false;
  state_->call([&] {
    const obs_key_t k = obs_key_from_name(key.c_str());
    if (k == OBS_KEY_NONE)
      return;
    obs_key_combination_t combination{};
    combination.key = k;
    obs_hotkey_inject_event(combination, pressed);
    done = true;
  });
  return done;
}

std::vector<std::string> RealCore::loaded_modules() const
{
  return state_->modules;
}

std::vector<std::string> RealCore::log_lines() const
{
  std::lock_guard<std::mutex> lock(state_->log_mutex);
  return state_->log;
}

} // namespace realcore
