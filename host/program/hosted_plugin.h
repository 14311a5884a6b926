// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in in the demo program's host: the real OBS core (hosted_plugin_realcore.cpp: libobs
// 31.1.1 as OBS starts it, the plug-in found in the ProgramData layout, OBS's media source playing
// the WAV file or the host's tone source a 440 Hz sine) or the stand-in host
// (hosted_plugin_standin.cpp: the stand-in's audio thread plays the WAV or the sine). The program
// is built once per host.
//
// Threads: the program's main thread only; the plug-in and its dialog run on the host's UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace demo {

struct HostSetup {
  std::string config_dir;   // the plug-in's configuration folder (real core: obs_startup's)
  std::string program_data; // real core: stands for %ProgramData% ("" = the system's)
  std::string wav;          // "" = a 440 Hz sine
};

class HostedPlugin {
public:
  virtual ~HostedPlugin() = default;
  // Starts the host with the plug-in; "" or what failed (exit status 2 when `bad_input`).
  virtual std::string start(const HostSetup &setup, bool &bad_input) = 0;
  virtual std::string host_name() const = 0;
  virtual std::string plugin_name() const = 0;
  virtual std::string tools_item() const = 0;
  // Clicks Tools-menu item 0 (unless the dialog is open) and returns the dialog once it shows.
  virtual HWND open_dialog() = 0;
  // The dialog while it is open, else null (the user may close it).
  virtual HWND dialog() const = 0;
  virtual void close_dialog() = 0;
  // Closes the dialog and unloads the plug-in (the real core: the exit event, then obs_shutdown).
  virtual void finish() = 0;
  virtual DWORD ui_thread_id() const = 0;
};

std::unique_ptr<HostedPlugin> make_hosted_plugin();

} // namespace demo
