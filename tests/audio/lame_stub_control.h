// SPDX-License-Identifier: GPL-2.0-or-later
// Drives a stand-in libmp3lame.dll (stubs/lame_stub.c) from a test. Holds a reference of its
// own to the DLL so that the stand-in's state and call log outlive the FreeLibrary of the code
// under test, and tells afterwards whether that code let go of its reference.
// Test thread only. Header-only, shared by the binding tests and the streaming tests.
#pragma once

#include "test_support.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace lame_stub {

class Control {
public:
  // `file`: the stand-in's file name beside the test program, e.g. L"lame_stub.dll".
  explicit Control(const std::wstring &file) : path_(testing_support::exe_dir() + file)
  {
    module_ = LoadLibraryW(path_.c_str());
    if (!module_)
      throw std::runtime_error("stand-in DLL missing");
    reset_ = entry<void (*)()>("stub_reset");
    fail_ = entry<void (*)(const char *)>("stub_fail");
    init_delay_ = entry<void (*)(int)>("stub_set_init_delay");
    log_ = entry<const char *(*)()>("stub_log");
    emit_frames_ = entry<void (*)(int)>("stub_emit_frames");
    init_calls_ = entry<int (*)()>("stub_init_calls");
    reset_();
  }
  ~Control()
  {
    if (module_)
      FreeLibrary(module_);
  }
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;

  const std::wstring &path() const { return path_; }
  // The named entry point fails from now on ("" for none).
  void fail(const char *name) { fail_(name); }
  void set_init_delay(int ms) { init_delay_(ms); }
  // Each encode gives one MP3 frame (silence) instead of nothing.
  void emit_frames(bool on) { emit_frames_(on ? 1 : 0); }
  // lame_init calls since construction.
  int init_calls() const { return init_calls_(); }
  // The calls seen since construction, as "name;" or "name=value;" items.
  std::string log() const { return log_(); }
  // Drops the test's own reference; true when the module is then gone from the process.
  bool unloads_when_released()
  {
    FreeLibrary(module_);
    module_ = nullptr;
    return GetModuleHandleW(path_.c_str()) == nullptr;
  }

private:
  template <typename Fn>
  Fn entry(const char *name)
  {
    FARPROC address = GetProcAddress(module_, name);
    if (!address)
      throw std::runtime_error(std::string("stand-in DLL lacks ") + name);
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
  }

  std::wstring path_;
  HMODULE module_ = nullptr;
  void (*reset_)() = nullptr;
  void (*fail_)(const char *) = nullptr;
  void (*init_delay_)(int) = nullptr;
  const char *(*log_)() = nullptr;
  void (*emit_frames_)(int) = nullptr;
  int (*init_calls_)() = nullptr;
};

} // namespace lame_stub
