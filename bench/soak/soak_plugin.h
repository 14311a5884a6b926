// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in in its host, for soak_host: either the stand-in host (soak_plugin_standin.cpp, the
// sine of its audio thread) or the real OBS core (soak_plugin_realcore.cpp: libobs 31.1.1 with the
// plug-in found in the ProgramData layout and OBS's media source or the host's tone source in the
// scene). soak_host is built once per host.
//
// Threads: the program's main thread only; the plug-in and its dialog run on the host's UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace soak {

struct HostOptions {
  std::string config_dir;   // the plug-in's configuration folder (UTF-8)
  std::string program_data; // real core: stands for %ProgramData% ("" = the system's)
  std::string media;        // real core: a sound file OBS's media source loops ("" = a 440 Hz tone)
};

class SoakPlugin {
public:
  virtual ~SoakPlugin() = default;
  // Loads the plug-in as the host does; "" or what failed.
  virtual std::string start(const HostOptions &options) = 0;
  // Clicks Tools-menu item 0 and returns the dialog once it shows (null after 10 s).
  virtual HWND open_dialog() = 0;
  virtual DWORD ui_thread_id() const = 0;
  // Closes the dialog and unloads the plug-in (the real core: exit event, obs_shutdown).
  virtual void finish() = 0;
  // Which host this is, for the log.
  virtual const char *name() const = 0;
};

std::unique_ptr<SoakPlugin> make_soak_plugin();

} // namespace soak
